// The form definition reader: what it builds, and how it refuses a malformed definition.
#include <gtest/gtest.h>

#include "forms/FormDef.h"
#include "forms/Forms.h"
#include "forms/SysUtils.h"

namespace {

using forms::ParseFormDefinition;
using forms::TDefObject;
using forms::TDefValue;

TEST(FormDefinition, ReadsObjectsPropertiesAndValues) {
    // The reader fills this object in place and answers with an error that tests as false on
    // success, so the tree is checked only after the answer.
    TDefObject form;
    const forms::TError failed = ParseFormDefinition(
        "// comment\n"
        "object Form1: TForm1\n"
        "  Left = -5\n"
        "  Caption = 'It''s here'\n"
        "  BorderIcons = [biSystemMenu, biHelp]\n"
        "  Font.Style = []\n"
        "  object Memo1: TMemo\n"
        "    Lines.Strings = (\n"
        "      'one '\n"
        "      ''\n"
        "      'two')\n"
        "    OnClick = Go\n"
        "  end\n"
        "end\n",
        form);
    // A failure here does not stop the test, but it prints the reader's own message, which names
    // the line at fault.
    EXPECT_FALSE(failed) << failed.Message();
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.kind, "TForm1");
    // Memo1 is counted among the children, not here, while the dotted Font.Style counts as one
    // property; that makes four. The count is asserted because the lines below index into the
    // list.
    ASSERT_EQ(form.properties.size(), 4u);
    EXPECT_EQ(form.properties[0].second.number, -5);
    // Within a quoted text two quotes stand for one, so 'It''s here' comes out as It's here.
    EXPECT_EQ(form.properties[1].second.text, "It's here");
    EXPECT_EQ(form.properties[2].second.items, (std::vector<std::string>{"biSystemMenu", "biHelp"}));
    // An empty pair of brackets still yields a property, one without items, and so keeps its place
    // in the order.
    EXPECT_TRUE(form.properties[3].second.items.empty());
    ASSERT_EQ(form.children.size(), 1u);
    const auto& memo = form.children[0];
    // Lines are counted from 1 and the comment line counts too: the comment is 1, Form1 is 2, its
    // four properties are 3 to 6, so Memo1 stands on 7.
    EXPECT_EQ(memo.line, 7);
    // The trailing space of 'one ' and the empty middle line must survive, since each quoted line
    // becomes one item exactly as written.
    EXPECT_EQ(memo.properties[0].second.items, (std::vector<std::string>{"one ", "", "two"}));
    // A bare word is kept as an identifier. The reader has no form to look Go up in; method names
    // are resolved when a form is created from its definition.
    EXPECT_EQ(memo.properties[1].second.kind, TDefValue::Ident);
}

// Gives the message of a refused text. A text that is accepted gives "(no error)", which matches
// no expected message, so a missing refusal shows up as a plain mismatch in the caller.
std::string ParseError(const std::string& text) {
    TDefObject form;
    const forms::TError failed = ParseFormDefinition(text, form);
    if (!failed) return "(no error)";
    EXPECT_STREQ(failed.Kind(), "EParserError");
    return failed.Message();
}

TEST(FormDefinition, NamesTheLineAndTheFaultOfAMalformedDefinition) {
    const struct { const char* text; const char* message; } cases[] = {
        {"", "line 1: expected 'object'"},
        {"object Form1 TForm1\nend\n", "line 1: expected ':'"},
        {"object Form1: TForm1\n  Left 5\nend\n", "line 2: expected '='"},
        {"object Form1: TForm1\n  Caption = 'open\nend\n", "line 2: text not closed by a quote"},
        {"object Form1: TForm1\n  Left = 1\n", "line 3: 'end' missing for object Form1"},
        {"object Form1: TForm1\n  Left = 1\n  Left = 2\nend\n", "line 3: property Left given twice"},
        {"object Form1: TForm1\n  Tag = @\nend\n", "line 2: unexpected '@'"},
        {"object Form1: TForm1\nend\nend\n", "line 3: text after the last 'end'"},
        {"object Form1: TForm1\n  Lines = (\n 'a'\n  x)\nend\n", "line 4: expected a quoted line or ')'"},
        {"object Form1: TForm1\n  Left = 99999999999\nend\n", "line 2: bad number '99999999999'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseError(c.text), std::string("Form definition, ") + c.message) << c.text;
}

// A fault that an earlier reading met and nobody took is that reading's: a sound definition read
// next is read as sound, and its own first fault is the one it names.
TEST(FormDefinition, AFaultBelongsToTheReadingThatMetIt) {
    forms::DefinitionError(7, "left by an earlier reading");
    forms::TDefObject root;
    EXPECT_FALSE(forms::ParseFormDefinition("object Form1: TForm1\nend\n", root));
    forms::DefinitionError(9, "left by an earlier reading");
    EXPECT_EQ(ParseError("object Form1 TForm1\nend\n"), "Form definition, line 1: expected ':'");
}

// A form whose definition names what the form does not have.
class TLoadForm : public forms::TForm {
public:
    // Publishing ties a name in the definition to a field or method of this class. It has to
    // happen before CreateFromDefinition, which refuses a handler name that was not published,
    // such as Button1Clik.
    explicit TLoadForm(forms::TApplication* owner) : TForm(owner, "TLoadForm") {
        Publish("Button1", Button1);
        Publish<&TLoadForm::Button1Click>("Button1Click");
    }
    forms::TError Button1Click(forms::TObject*) { return forms::TError(); }
    forms::TButton* Button1 = nullptr;
};

std::string LoadError(const std::string& body) {
    // A new form for each call, so that no control of one case can count as a duplicate in the
    // next.
    TLoadForm form(forms::Application);
    const forms::TError failed = form.CreateFromDefinition("object LoadForm: TLoadForm\n" + body + "end\n");
    if (!failed) return "(no error)";
    EXPECT_STREQ(failed.Kind(), "EParserError");
    return failed.Message();
}

TEST(FormDefinition, RefusesWhatTheFormCannotHold) {
    const char* button = "  object Button1: TButton\n    Caption = 'x'\n  end\n";
    // A picture that cannot be had says why, under the line that names it.
    auto because = [](DWORD error, const char* name) { return "\n" + forms::SysErrorMessage(error, name); };
    // The cases that are to fail on something other than the button include a sound one, except
    // where the button is itself what is wrong or missing. BANNER given as its own 300 % source
    // exists but has the same size, so it is refused as invalid data and not as a missing name.
    const struct { std::string body; std::string message; } cases[] = {
        {std::string("  Colour = clRed\n") + button, "line 2: unknown property Colour of the form"},
        {std::string("  OnCreate = Missing\n") + button, "line 2: TLoadForm has no method Missing"},
        {"  object Button1: TButtn\n  end\n", "line 2: unknown control kind TButtn"},
        {"  object Button1: TLabel\n  end\n", "line 2: the field Button1 does not hold a TLabel"},
        {"  object Button1: TButton\n    Wdth = 3\n  end\n", "line 3: unknown property Wdth of TButton"},
        {"  object Button1: TButton\n    Enabled = Yes\n  end\n", "line 3: expected True or False"},
        {"  object Button1: TButton\n    OnClick = Button1Clik\n  end\n", "line 3: TLoadForm has no method Button1Clik"},
        {"  object Other: TButton\n  end\n", "line 1: no control named Button1"},
        {std::string(button) + "  object Image1: TImage\n    Picture = 'NOPE'\n  end\n",
         "line 6: no bitmap or icon picture named 'NOPE' in the image" + because(ERROR_RESOURCE_NAME_NOT_FOUND, "'NOPE'")},
        // The 300 % source of a bitmap: a bitmap, three times the size.
        {std::string(button) + "  object Image1: TImage\n    Picture = 'BANNER'\n    Picture.At300 = 'BANNER'\n  end\n",
         "line 7: no bitmap named 'BANNER' three times the picture's size in the image" +
             because(ERROR_INVALID_DATA, "'BANNER'")},
        {std::string(button) + "  object Image1: TImage\n    Picture = 'BANNER'\n    Picture.At300 = 'FLAG'\n  end\n",
         "line 7: no bitmap named 'FLAG' three times the picture's size in the image" + because(ERROR_INVALID_DATA, "'FLAG'")},
        {std::string(button) + button, "line 5: a second control named Button1"},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadError(c.body), std::string("Form definition, ") + c.message) << c.body;
}

}  // namespace
