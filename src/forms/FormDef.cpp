/*
 * Turns the text of a form definition into a tree of TDefObject by recursive descent, and checks
 * the kinds of its values when they are converted for use. ParseFormDefinition clears the fault
 * slot, lets a Parser walk the text once and hands back the fault that was kept. The conversions
 * at the end report into the same slot, so a caller that uses them after parsing has to call
 * TakeDefinitionFault to learn of a mismatch. Faults are recorded rather than thrown.
 */
#include "forms/FormDef.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "forms/SysUtils.h"

namespace forms {

namespace {
// The first fault met while a definition is read and loaded (the program runs its windows on one
// thread).
TError definitionFault;
}  // namespace

// Later faults are dropped because they may be mere consequences of the first: after a parser
// failure, the calls still unwinding report again at the end of the text.
void DefinitionError(int line, const std::string& what) {
    if (!definitionFault)
        definitionFault = EParserError("Form definition, line " + UIntToStr(static_cast<unsigned long>(line)) + ": " + what);
}

// Empties the slot as it answers, so that the next fault can be kept.
TError TakeDefinitionFault() { return std::exchange(definitionFault, TError()); }

namespace {

// All the reading methods advance one shared position and line count. The text is held by
// reference and must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    TDefObject Root() {
        SkipSpace();
        TDefObject root = Object();
        SkipSpace();
        if (pos_ < s_.size()) Fail("text after the last 'end'");
        return root;
    }

private:
    // The first fault is kept; reading stops there: the rest of the text is passed over.
    void Fail(const std::string& what) {
        DefinitionError(line_, what);
        failed_ = true;
        // At the end of the text Peek answers false and the scanning loops stop, so callers need
        // not test each result.
        pos_ = s_.size();
    }

    void SkipSpace() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            // Line breaks are counted only here, which suffices because names, numbers and quoted
            // texts cannot contain one.
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // The dot lets a name such as Font.Name be read as one word. The cast is needed because
    // isalnum is undefined for negative char values.
    static bool IdentChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    }

    std::string Ident(const char* what) {
        SkipSpace();
        std::size_t start = pos_;
        while (pos_ < s_.size() && IdentChar(s_[pos_])) ++pos_;
        if (start == pos_) Fail(std::string("expected ") + what);
        return s_.substr(start, pos_ - start);
    }

    void Expect(char c) {
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != c)
            Fail(std::string("expected '") + c + "'");
        else
            ++pos_;
    }

    bool Peek(char c) {
        SkipSpace();
        return pos_ < s_.size() && s_[pos_] == c;
    }

    std::string Quoted() {
        Expect('\'');
        std::string out;
        while (!failed_) {
            if (pos_ >= s_.size() || s_[pos_] == '\n') {
                Fail("text not closed by a quote");
                break;
            }
            char c = s_[pos_++];
            if (c == '\'') {
                // A quote closes the text only if no second one follows: 'It''s' is read as It's.
                if (pos_ < s_.size() && s_[pos_] == '\'') {
                    out += '\'';
                    ++pos_;
                } else {
                    return out;
                }
            } else {
                out += c;
            }
        }
        return out;
    }

    TDefValue Value() {
        SkipSpace();
        TDefValue v;
        // Taken after the space is skipped, so that a fault names the line the value itself stands
        // on.
        v.line = line_;
        if (pos_ >= s_.size()) {
            Fail("expected a value");
            return v;
        }
        char c = s_[pos_];
        if (c == '\'') {
            v.kind = TDefValue::Text;
            v.text = Quoted();
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            v.kind = TDefValue::Number;
            std::size_t start = pos_++;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            std::string digits = s_.substr(start, pos_ - start);
            // The sign counts towards the ten characters, so a negative number has nine digits at
            // most.
            if (digits == "-" || digits.size() > 10) {
                Fail("bad number '" + digits + "'");
                return v;
            }
            long long number = 0;  // at most ten digits: no overflow
            // For -42 the running value is 0, 4, 42; the sign is put on afterwards.
            for (char d : digits) number = d == '-' ? 0 : number * 10 + (d - '0');
            v.number = digits[0] == '-' ? -number : number;
        } else if (c == '[') {
            v.kind = TDefValue::Set;
            ++pos_;
            if (!Peek(']')) {
                v.items.push_back(Ident("a set element"));
                // A comma must be followed by another element: [a, b] gives two, [] gives none and
                // [a,] is a fault.
                while (!failed_ && Peek(',')) {
                    ++pos_;
                    v.items.push_back(Ident("a set element"));
                }
            }
            Expect(']');
        } else if (c == '(') {
            v.kind = TDefValue::List;
            ++pos_;
            // Lines follow one another without commas. The test of failed_ is what ends the loop
            // after a fault, since Peek would go on answering false at the end of the text.
            while (!failed_ && !Peek(')')) {
                if (!Peek('\'')) Fail("expected a quoted line or ')'");
                else v.items.push_back(Quoted());
            }
            Expect(')');
        } else if (IdentChar(c)) {
            v.kind = TDefValue::Ident;
            v.text = Ident("a value");
        } else {
            Fail(std::string("unexpected '") + c + "'");
        }
        return v;
    }

    TDefObject Object() {
        TDefObject obj;
        obj.line = line_;
        if (Ident("'object'") != "object") Fail("expected 'object'");
        obj.name = Ident("an object name");
        Expect(':');
        obj.kind = Ident("a class name");
        while (!failed_) {
            SkipSpace();
            if (pos_ >= s_.size()) {
                Fail("'end' missing for object " + obj.name);
                break;
            }
            // The word 'object' belongs to the nested block, so the position is wound back here
            // for the recursive call to read it again.
            std::size_t mark = pos_;
            int markLine = line_;
            std::string word = Ident("a property, 'object' or 'end'");
            if (word == "end") return obj;
            if (word == "object") {
                pos_ = mark;
                line_ = markLine;
                obj.children.push_back(Object());
                continue;
            }
            Expect('=');
            for (const auto& p : obj.properties)
                if (p.first == word) Fail("property " + word + " given twice");
            obj.properties.emplace_back(word, Value());
        }
        return obj;
    }

    const std::string& s_;
    std::size_t pos_ = 0;
    int line_ = 1;
    bool failed_ = false;
};

}  // namespace

TError ParseFormDefinition(const std::string& text, TDefObject& root) {
    // A fault belongs to the definition that met it: one that an earlier reading left untaken is
    // not this one's.
    definitionFault = TError();
    // The tree is assigned even after a fault and then holds only part of the definition, so the
    // answer has to be checked before root is used.
    root = Parser(text).Root();
    return TakeDefinitionFault();
}

int AsInt(const TDefValue& v) {
    if (v.kind != TDefValue::Number) DefinitionError(v.line, "expected a number");
    return static_cast<int>(v.number);
}

// The spelling is case-sensitive, and a quoted 'True' is refused because its kind is Text.
bool AsBool(const TDefValue& v) {
    if (v.kind == TDefValue::Ident && v.text == "True") return true;
    if (v.kind == TDefValue::Ident && v.text == "False") return false;
    DefinitionError(v.line, "expected True or False");
    return false;
}

// The reference points into v and must not outlive it.
const std::string& AsText(const TDefValue& v) {
    if (v.kind != TDefValue::Text) DefinitionError(v.line, "expected a quoted text");
    return v.text;
}

const std::string& AsIdent(const TDefValue& v) {
    if (v.kind != TDefValue::Ident) DefinitionError(v.line, "expected a name");
    return v.text;
}

}  // namespace forms
