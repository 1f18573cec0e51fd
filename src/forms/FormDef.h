// The form definition: a readable text that describes a form, its controls, their properties
// and event bindings. One block per object:
//
//   object Button1: TButton
//     Left = 6
//     Caption = '&Install'
//     OnClick = Button1Click
//   end
//
// Values are whole numbers, 'quoted text' ('' stands for one quote), identifiers, sets
// [a, b] and lists of texts ( 'line' 'line' ).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "forms/SysUtils.h"

namespace forms {

struct TDefValue {
    enum Kind { Number, Text, Ident, Set, List } kind = Number;
    long long number = 0;
    std::string text;                // Text and Ident
    std::vector<std::string> items;  // Set and List
    int line = 0;
};

struct TDefObject {
    std::string name;
    std::string kind;
    int line = 0;
    std::vector<std::pair<std::string, TDefValue>> properties;  // in the order written
    std::vector<TDefObject> children;                           // in creation order
};

// Parses a whole definition holding one root object into root. An EParserError naming the line
// and what was wrong at the first fault of this text (a reading starts with none kept).
TError ParseFormDefinition(const std::string& text, TDefObject& root);

// A fault of a value or property at a given line, met while a definition is loaded: the first is
// kept, as an EParserError, until TakeDefinitionFault takes it. Who meets one goes on with a
// harmless value and stops where going on could do harm.
void DefinitionError(int line, const std::string& what);
TError TakeDefinitionFault();

// Conversions of definition values; each keeps a fault naming the line (DefinitionError) and
// answers a harmless value then.
int AsInt(const TDefValue& v);
bool AsBool(const TDefValue& v);
const std::string& AsText(const TDefValue& v);
const std::string& AsIdent(const TDefValue& v);

}  // namespace forms
