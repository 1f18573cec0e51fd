// The framework's event flow on a small form of its own: the order of create, show, click and
// close, and what a failure that a handler answers does at each of them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "forms/Forms.h"
#include "support/Driver.h"
#include "support/InProcess.h"

namespace {

using forms::Application;
using inprocess::BoxCatcher;
using inprocess::Pump;

// A form whose handlers do nothing but note that they ran and, on request, fail. The notes and the
// requests are static because the create handler already runs inside CreateForm, before a test has
// a form to set anything on.
class TTraceForm : public forms::TForm {
public:
    explicit TTraceForm(forms::TApplication* owner) : TForm(owner, "TTraceForm") {
        Publish("Button1", Button1);
        Publish("Button2", Button2);
        Publish<&TTraceForm::FormCreate>("FormCreate");
        Publish<&TTraceForm::FormShow>("FormShow");
        Publish<&TTraceForm::FormClose>("FormClose");
        Publish<&TTraceForm::Button1Click>("Button1Click");
        Publish<&TTraceForm::Button2Click>("Button2Click");
    }
    forms::TButton* Button1 = nullptr;
    forms::TButton* Button2 = nullptr;

    static std::vector<std::string> trace;
    // Holds the first words of the steps that are to fail. The entry "empty" is no step: it blanks
    // the message of whichever step fails.
    static std::set<std::string> failIn;

    forms::TError FormCreate(forms::TObject*) { return Record("create"); }
    // The show event is expected while the window is still hidden. Were it already visible, the
    // trace would hold "show (visible)" and differ from the expected "show".
    forms::TError FormShow(forms::TObject*) { return Record(IsWindowVisible(Handle()) ? "show (visible)" : "show"); }
    // The action arrives preset to caHide and is left as it is; another preset would show in the
    // trace as an odd action.
    forms::TError FormClose(forms::TObject*, forms::TCloseAction& action) {
        return Record(action == forms::caHide ? "close" : "close (odd action)");
    }
    forms::TError Button1Click(forms::TObject*) { return Record("click1"); }
    // Close runs the close handler before it returns, so "close" lands between the two click2
    // entries. When click2 is to fail, the first Record returns the error and Close is not
    // reached.
    forms::TError Button2Click(forms::TObject*) {
        if (forms::TError failed = Record("click2")) return failed;
        Close();
        return Record("click2 after close");
    }

private:
    // Records the step; a failure of the handler's when the test asks for one there.
    forms::TError Record(const std::string& what) {
        // Cuts at the first space, so "show (visible)" is looked up as "show". Without a space
        // find gives npos and substr keeps the whole word.
        std::string name = what.substr(0, what.find(' '));
        // Noted before the failure is decided, so a step that fails still appears in the trace.
        trace.push_back(what);
        if (failIn.count(name)) return forms::TError("EFailure", failIn.count("empty") ? "" : "failure in " + name);
        return forms::TError();
    }
};
std::vector<std::string> TTraceForm::trace;
std::set<std::string> TTraceForm::failIn;

class FormEvents : public ::testing::Test {
protected:
    // The trace and the requested failures outlive each test, so they are emptied here, and
    // messages still waiting are handled before the new form exists.
    void SetUp() override {
        TTraceForm::trace.clear();
        TTraceForm::failIn.clear();
        Pump();
    }
    void TearDown() override {
        // The pointer is null when no form was made or when the test released its form itself.
        if (form) Application->ReleaseForm(form);
        Pump();
    }
    // Also used with a failing create handler: that failure goes to an error box, and CreateForm
    // still answers without an error. A failed ASSERT leaves this helper, not the test that called
    // it.
    void Create() {
        ASSERT_FALSE(Application->CreateForm(form));
        ASSERT_EQ(Application->MainForm(), form);
    }
    void ShowAndActivate() {
        form->Show();
        driver::Foreground(form->Handle());
        Pump();
    }
    TTraceForm* form = nullptr;
    const std::vector<std::string>& trace = TTraceForm::trace;
};

using Trace = std::vector<std::string>;

TEST_F(FormEvents, CreateShowClickAndCloseComeInOrder) {
    Create();
    EXPECT_EQ(trace, Trace{"create"});
    // Creating the form does not show it; that takes the Show in ShowAndActivate.
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    ShowAndActivate();
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_TRUE(IsWindowVisible(Application->Handle())) << "the taskbar entry";
    // The form is owned by the application's window, the one whose taskbar entry was just checked.
    EXPECT_EQ(GetWindow(form->Handle(), GW_OWNER), Application->Handle());
    form->Button1->Click();
    form->Button2->Click();
    EXPECT_EQ(trace, (Trace{"create", "show", "click1", "click2", "close", "click2 after close"}));
    EXPECT_FALSE(Application->Terminated()) << "termination comes with the next turn of the loop";
    Pump();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(IsWindowVisible(form->Handle())) << "the close does not hide the main form";
}

TEST_F(FormEvents, TheSystemCloseMessageRunsTheSameCloseSequence) {
    Create();
    ShowAndActivate();
    // SendMessageA returns once the form has handled the message; the Pump after it gives the loop
    // the turn in which termination takes effect.
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(trace, (Trace{"create", "show", "close"}));
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormEvents, AClickOnADisabledButtonRunsNothing) {
    Create();
    form->Button1->SetEnabled(false);
    // Click is called directly, without a mouse message, so it is Click itself that has to honour
    // the disabled state.
    form->Button1->Click();
    EXPECT_EQ(trace, Trace{"create"});
}

TEST_F(FormEvents, AFailingHandlerIsReportedAndTheEventGoesOn) {
    const struct { const char* handler; Trace expected; bool terminated; } cases[] = {
        {"create", {"create", "show", "close"}, true},
        {"show", {"create", "show", "close"}, true},
        {"click2", {"create", "show", "click2", "close"}, true},
    };
    for (const auto& c : cases) {
        TTraceForm::trace.clear();
        // Set before Create, since the create handler runs inside it.
        TTraceForm::failIn = {c.handler};
        // A new catcher for each case starts with no boxes, and it has to be in place before
        // Create, where the first failure may already raise one.
        BoxCatcher boxes;
        Create();
        ShowAndActivate();
        EXPECT_TRUE(IsWindowVisible(form->Handle())) << c.handler;
        // Cleared so that the close handler and everything after it succeed and the case ends with
        // exactly one box.
        TTraceForm::failIn.clear();
        SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
        Pump();
        EXPECT_EQ(Application->Terminated(), c.terminated) << c.handler;
        if (std::string(c.handler) == "click2") {
            TTraceForm::failIn = {"click2"};
            // Drops the "close" that the message above has just recorded, so that the list
            // compared next shows only what the click adds.
            TTraceForm::trace = {"create", "show"};
            form->Button2->Click();  // abandoned before its Close
            EXPECT_EQ(trace, (Trace{"create", "show", "click2"}));
        } else {
            EXPECT_EQ(trace, c.expected) << c.handler;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.handler;
        // The error box adds a full stop: "failure in show" is displayed as "failure in show."
        EXPECT_EQ(boxes.Boxes()[0].text, std::string("failure in ") + c.handler + ".");
        EXPECT_EQ(boxes.Boxes()[0].caption, Application->Title());
        Application->ReleaseForm(form);
        // Keeps TearDown from releasing the same form a second time.
        form = nullptr;
    }
}

TEST_F(FormEvents, AFailingCloseKeepsTheProgramRunningUntilALaterClose) {
    Create();
    ShowAndActivate();
    BoxCatcher boxes;
    TTraceForm::failIn = {"close"};
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    Pump();
    // A close handler that fails counts as a refusal to close: the error is shown, and the form
    // stays visible with the program running.
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "failure in close.");
    TTraceForm::failIn.clear();
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(Application->Terminated());
    // The second "close" shows that the handler is asked again and that the earlier failure left
    // nothing behind to block it.
    EXPECT_EQ(trace, (Trace{"create", "show", "close", "close"}));
}

TEST_F(FormEvents, TheErrorBoxDisablesTheProgramsWindowsAndGivesActivationBack) {
    Create();
    ShowAndActivate();
    // Without this the last check would prove nothing, as activation can only be given back to a
    // form that had it.
    ASSERT_EQ(GetActiveWindow(), form->Handle());
    BoxCatcher boxes;
    // "click1" picks the step that fails and "empty" strips its message, so the box gets no text
    // and no full stop either.
    TTraceForm::failIn = {"click1", "empty"};
    form->Button1->Click();
    Pump();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const auto& box = boxes.Boxes()[0];
    EXPECT_EQ(box.text, "") << "an empty message gives an empty box";
    // The catcher lists the windows that were enabled while the box was up; neither the form nor
    // the application's window may be among them.
    for (HWND enabled : box.enabledWindows) {
        EXPECT_NE(enabled, form->Handle()) << "the form takes no input while the box is up";
        EXPECT_NE(enabled, Application->Handle());
    }
    EXPECT_TRUE(IsWindowEnabled(form->Handle()));
    EXPECT_EQ(GetActiveWindow(), form->Handle());
}

TEST_F(FormEvents, TheMessageDialogShowsTheTextUnchangedAndWrapsAtHalfTheScreen) {
    Create();
    ShowAndActivate();
    BoxCatcher boxes;
    // The run of 300 letters offers no space to break at, which tests the wrapping harder than
    // ordinary words would.
    const std::string longText = "Could Not Create " + std::string(300, 'x') + " and a tail with spaces";
    // ShowMessage answers with an error object as well; false means that the dialog came up and
    // was closed without a failure.
    EXPECT_FALSE(forms::ShowMessage("Could Not Create C:\\Missing\\QuorvaneTemp"));
    EXPECT_FALSE(forms::ShowMessage(longText));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].cls, "TMessageForm");
    EXPECT_EQ(boxes.Boxes()[0].caption, Application->Title());
    EXPECT_EQ(boxes.Boxes()[0].text, "Could Not Create C:\\Missing\\QuorvaneTemp") << "no full stop is added";
    EXPECT_EQ(boxes.Boxes()[1].text, longText);
    for (HWND enabled : boxes.Boxes()[0].enabledWindows) EXPECT_NE(enabled, form->Handle());
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    for (const auto& box : boxes.Boxes()) {
        // Left plus right is twice the middle of the box, so it equals the screen's width when
        // centred: on a screen 1920 wide, a box from 660 to 1260 gives 1920. The tolerance of 1
        // absorbs the rounding of odd sizes.
        EXPECT_NEAR(box.rect.left + box.rect.right, screenWidth, 1) << "centred";
        EXPECT_NEAR(box.rect.top + box.rect.bottom, screenHeight, 1) << "centred";
        // The limit applies to the whole box, not just its text: on a screen 1920 wide it may be
        // at most 960 + 60 = 1020 wide.
        EXPECT_LE(box.rect.right - box.rect.left, screenWidth / 2 + 60) << "wrapped at half the screen";
    }
    EXPECT_TRUE(IsWindowEnabled(form->Handle()));
}

}  // namespace
