// Form1 built in this process from its definition and driven by real keyboard input: layout,
// texts, tab order, focus and keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mainUnit.h"
#include "safety/StartedProcesses.h"
#include "support/Driver.h"
#include "support/InProcess.h"
#include "unit/Interposer.h"

namespace {

using driver::Key;
using forms::Application;
using inprocess::Pump;

// Builds the real form in this process, drives it with key presses, clicks and messages, and reads
// the result back from the windows themselves. Start makes and shows a form over a folder named
// after the running test, and Stop releases it and removes the folder. SetUp and TearDown call
// them once, and tests that need a fresh form call Stop and then Start again, so that one form is
// left for TearDown. Input is followed by a pump, because its effect on focus and state shows only
// once the messages are handled. Form1, Application and BaseDir are the program's own globals, so
// the tests depend on Stop putting them back.
class Form1Test : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
    // An ASSERT leaves only this function. From SetUp a failure here also keeps the test's body
    // from running; called from a body, it returns to that body.
    void Start() {
        base = driver::MakeDir(driver::TestRoot() + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // This comes before the form is made and shown, so that the program's staging folder lands
        // below base, where the tests look for QuorvaneTemp.
        systemRoot.SetString(base);
        // CreateForm returns an error that converts to true when the form could not be made, so
        // false is success.
        ASSERT_FALSE(Application->CreateForm(Form1));
        ASSERT_EQ(Application->MainForm(), Form1);
        Form1->Show();
        // Keyboard input goes to the foreground window; without this step the key presses could
        // land in another program.
        driver::Foreground(Form1->Handle());
        Pump();
    }
    // The form goes first and the queued messages are pumped before its folder is removed. BaseDir
    // outlives the form, so it is set back by hand for the next Start.
    void Stop() {
        Application->ReleaseForm(Form1);
        Form1 = nullptr;
        Pump();
        driver::RemoveTree(base);
        BaseDir = "C:\\Windows\\System\\";
    }
    // GetFocus reports the focus of the calling thread only, which serves because the form is made
    // on the test's own thread.
    HWND Focus() const { return GetFocus(); }
    // The modifiers are keys held down around vk. The pump lets the caller read focus and state
    // straight afterwards.
    void Press(WORD vk, std::vector<WORD> modifiers = {}) {
        driver::KeyWith(vk, modifiers);
        Pump();
    }
    // Searches only the controls in the tab list, so labels and pictures are not found. An unknown
    // name gives null, which equals Focus() only while no window of this thread has the focus.
    HWND Named(const std::string& name) const {
        if (name == "form") return Form1->Handle();
        for (auto* c : Form1->TabList())
            if (c->Name == name) return c->Handle();
        return nullptr;
    }
    std::string MemoText() const { return driver::Text(Form1->Memo1->Handle()); }
    bool Terminated() const { return Application->Terminated(); }

    std::string base;
    driver::SystemRoot systemRoot;
};

// Gives a child's rectangle in its parent's client coordinates, the ones the form's definition
// uses. MapWindowPoints takes the RECT as two points, hence the count of 2.
RECT ChildRect(HWND child) {
    RECT r = driver::WindowRectOf(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(Form1Test, TheWindowHasItsFixedFrameAndPlace) {
    HWND form = Form1->Handle();
    RECT outer = driver::WindowRectOf(form), client{};
    GetClientRect(form, &client);
    EXPECT_EQ(outer.left, 220);
    EXPECT_EQ(outer.top, 86);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, 357);
    EXPECT_EQ(client.bottom, 296);
    LONG_PTR style = GetWindowLongPtrA(form, GWL_STYLE);
    // WS_CAPTION is made of two style bits, so the whole mask is compared; a window with only a
    // border would pass a plain test for non-zero.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_VSCROLL | WS_HSCROLL));
    EXPECT_EQ(driver::Text(form), "Quorvane - Installation Programme..");
    EXPECT_EQ(GetWindow(form, GW_OWNER), Application->Handle());
    EXPECT_TRUE(GetClassLongPtrA(form, GCLP_HICON)) << "the application icon in the caption bar";
    EXPECT_TRUE(GetClassLongPtrA(Application->Handle(), GCLP_HICON)) << "and on the taskbar entry";
}

TEST_F(Form1Test, ControlsStandWhereTheDefinitionPutsThem) {
    const struct { forms::TWinControl* control; RECT rect; } cases[] = {
        {Form1->Button1, {6, 269, 53, 294}},
        {Form1->Button2, {303, 270, 353, 295}},
        {Form1->Memo1, {6, 137, 353, 265}},
        {Form1->Button3, {57, 269, 111, 294}},
    };
    for (const auto& c : cases) {
        RECT r = ChildRect(c.control->Handle());
        EXPECT_EQ(r.left, c.rect.left) << c.control->Name;
        EXPECT_EQ(r.top, c.rect.top) << c.control->Name;
        EXPECT_EQ(r.right, c.rect.right) << c.control->Name;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.control->Name;
    }
    EXPECT_EQ(driver::Text(Form1->Button1->Handle()), "&Install");
    EXPECT_EQ(driver::Text(Form1->Button2->Handle()), "&Cancel");
    EXPECT_EQ(driver::Text(Form1->Button3->Handle()), "I Agree");
    EXPECT_FALSE(IsWindowEnabled(Form1->Button1->Handle()));
    EXPECT_TRUE(IsWindowEnabled(Form1->Button3->Handle()));
    std::vector<std::string> tabOrder;
    // The list holds Button1 although it is disabled; skipping it is left to the Tab key's
    // handling.
    for (auto* c : Form1->TabList()) tabOrder.push_back(c->Name);
    EXPECT_EQ(tabOrder, (std::vector<std::string>{"Button1", "Button2", "Memo1", "Button3"}));
    // Until an accessibility client asks the window about itself, only the four have windows.
    int children = 0;
    for (HWND c = GetWindow(Form1->Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++children;
    EXPECT_EQ(children, 4);
    // Then labels and pictures have windows of their own over their bounds (the divider has none),
    // and the windows lie in reading order: rows from the top, each row from the left.
    SendMessageA(Form1->Handle(), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    std::vector<std::string> order;
    // GW_CHILD gives the top of the z-order and GW_HWNDNEXT goes down from there, so this order is
    // the one the windows are stacked in.
    for (HWND c = GetWindow(Form1->Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        forms::TControl* control = forms::TControl::FromHandle(c);
        ASSERT_TRUE(control);
        order.push_back(control->Name);
        RECT r = ChildRect(c), bounds = control->BoundsRect();
        EXPECT_TRUE(EqualRect(&r, &bounds)) << control->Name;
    }
    // This is not the tab order: Memo1, with its top at 137, comes before the buttons at 269 and
    // 270, and Button3 at left 57 comes before Button2 at 303, though Button2 is second for Tab.
    EXPECT_EQ(order, (std::vector<std::string>{"Image2", "Image4", "Label2", "Label4", "Label5", "Label6", "Label7",
                                               "Memo1", "Button1", "Button3", "Image1", "Label8", "Button2"}));
}

TEST_F(Form1Test, LabelsTakeTheSizeOfTheirOneLineText) {
    HDC dc = GetDC(nullptr);
    forms::TLabel* labels[] = {Form1->Label2, Form1->Label4, Form1->Label5, Form1->Label6, Form1->Label7, Form1->Label8};
    for (forms::TLabel* label : labels) {
        // A label with ParentFont set is drawn in the form's font, so its own Font would give the
        // wrong measure.
        base::UniqueFont handle = Form1->MakeFont(label->ParentFont ? Form1->Font : label->Font);
        HGDIOBJ old = SelectObject(dc, handle.Get());
        SIZE extent{};
        GetTextExtentPoint32A(dc, label->Caption.c_str(), static_cast<int>(label->Caption.size()), &extent);
        // The old font goes back before handle leaves its scope, since a font must not be deleted
        // while a device context has it selected.
        SelectObject(dc, old);
        EXPECT_EQ(label->Width, extent.cx) << label->Name;
        EXPECT_EQ(label->Height, extent.cy) << label->Name;
        EXPECT_LE(label->Height, Form1->TextHeight) << label->Name;
        // GetTextExtentPoint32A measures an ampersand as a character, while text drawing can take
        // it as an accelerator mark, so the sizes compared above rely on captions without one.
        EXPECT_EQ(label->Caption.find('&'), std::string::npos);
    }
    ReleaseDC(nullptr, dc);
    EXPECT_TRUE(Form1->Label2->Font.Bold);
    EXPECT_EQ(Form1->Label5->Caption, "Quorvane.. Version 3.0.. Release 1.0");
    EXPECT_EQ(Form1->Label4->Caption.front(), '"');
    EXPECT_EQ(Form1->Label4->Caption.back(), '"');
    // The origin line sits just right of the flag.
    EXPECT_GE(Form1->Label8->Left, Form1->Image1->Left + 34);
    EXPECT_LE(Form1->Label8->Left, Form1->Image1->Left + 40);
}

// Eleven single empty lines part twelve paragraphs, which leaves 28 of the 39 lines with text.
TEST_F(Form1Test, TheTermsAreThirtyNineLinesInTwelveParagraphs) {
    const auto& lines = Form1->Memo1->Lines;
    ASSERT_EQ(lines.size(), 39u);
    int empty = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 76u) << i;
        if (lines[i].empty()) {
            ++empty;
            EXPECT_TRUE(i > 0 && !lines[i - 1].empty()) << "single empty lines between paragraphs";
        } else if (i + 1 < lines.size() && !lines[i + 1].empty()) {
            // Only a line followed by more text of its paragraph gets here; the last line of a
            // paragraph needs no space.
            EXPECT_EQ(lines[i].back(), ' ') << "a continued line ends in a space: " << lines[i];
        }
    }
    EXPECT_EQ(empty, 11);
    // The first line must have at least two characters, or the unsigned subtraction wraps and
    // substr throws. As it ends in dots and not in a space, the check above also makes it a
    // paragraph of its own.
    EXPECT_EQ(lines.front().substr(lines.front().size() - 2), "..");
    std::string all;
    // Each line, the last one too, ends in a line break in the control's text.
    for (const auto& l : lines) all += l + "\r\n";
    EXPECT_EQ(MemoText(), all);
    // Both start at 1, so an unanswered EM_GETSEL cannot pass for a caret at 0.
    DWORD start = 1, end = 1;
    SendMessageA(Form1->Memo1->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u) << "caret at the start, nothing selected";
    LONG_PTR style = GetWindowLongPtrA(Form1->Memo1->Handle(), GWL_STYLE);
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_FALSE(style & (ES_AUTOHSCROLL | WS_HSCROLL | ES_READONLY)) << "word wrap, no horizontal bar";
}

// The low four bits of a button's style hold its kind as a number, not as separate flags, so they
// are masked out and compared whole.
bool IsDefaultLook(HWND button) { return (GetWindowLongPtrA(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON; }

TEST_F(Form1Test, FocusStartsOnCancelWhichAloneLooksDefault) {
    EXPECT_EQ(Focus(), Form1->Button2->Handle());
    EXPECT_TRUE(IsDefaultLook(Form1->Button2->Handle()));
    EXPECT_FALSE(IsDefaultLook(Form1->Button3->Handle()));
    // Two Tabs go from Button2 through Memo1 to Button3.
    Press(VK_TAB);
    Press(VK_TAB);
    EXPECT_EQ(Focus(), Form1->Button3->Handle());
    EXPECT_TRUE(IsDefaultLook(Form1->Button3->Handle()));
    EXPECT_FALSE(IsDefaultLook(Form1->Button2->Handle()));
}

// Keys from a starting focus: where the focus ends, and whether Install got enabled or the
// program asked to end.
struct KeyCase {
    const char* what;
    // Pressed in this order on a fresh form whose focus is on Button2; each key comes with the
    // modifiers held during it.
    std::vector<std::pair<WORD, std::vector<WORD>>> keys;
    const char* focus;  // control name, "form" or "" for "not checked"
    bool installEnabled;
    bool terminated;
};

TEST_F(Form1Test, KeysMoveTheFocusAndPressButtonsAsTheyShould) {
    // For example, three Tabs go from Button2 to Memo1, to Button3, and then past the disabled
    // Button1 back to Button2. Shift+Tab from Button2 skips Button1 the other way and reaches
    // Button3.
    const KeyCase cases[] = {
        {"Tab enters the text box", {{VK_TAB, {}}}, "Memo1", false, false},
        {"Tab wraps past the disabled Install", {{VK_TAB, {}}, {VK_TAB, {}}, {VK_TAB, {}}}, "Button2", false, false},
        {"Shift+Tab wraps backwards", {{VK_TAB, {VK_SHIFT}}}, "Button3", false, false},
        {"Right on a button acts as Tab", {{VK_RIGHT, {}}}, "Memo1", false, false},
        {"Up on a button acts as Shift+Tab", {{VK_UP, {}}}, "Button3", false, false},
        {"arrows in the text box move the caret", {{VK_TAB, {}}, {VK_DOWN, {}}, {VK_RIGHT, {}}}, "Memo1", false, false},
        {"Ctrl+Tab is not Tab", {{VK_TAB, {VK_CONTROL}}}, "Button2", false, false},
        {"Esc in the text box does nothing", {{VK_TAB, {}}, {VK_ESCAPE, {}}}, "Memo1", false, false},
        {"after Tab leaves the box, Esc closes", {{VK_TAB, {}}, {VK_ESCAPE, {}}, {VK_TAB, {}}, {VK_ESCAPE, {}}}, "Button3", false, true},
        {"Shift+Esc does nothing", {{VK_ESCAPE, {VK_SHIFT}}}, "Button2", false, false},
        {"Ctrl+Esc does nothing", {{VK_ESCAPE, {VK_CONTROL}}}, "Button2", false, false},
        {"Alt+I before I Agree does nothing", {{'I', {VK_MENU}}}, "Button2", false, false},
        {"plain I on a button before I Agree does nothing", {{'I', {}}}, "Button2", false, false},
        {"Space on I Agree enables Install", {{VK_TAB, {}}, {VK_TAB, {}}, {VK_SPACE, {}}}, "Button3", true, false},
        {"Enter on I Agree enables Install", {{VK_TAB, {VK_SHIFT}}, {VK_RETURN, {}}}, "Button3", true, false},
        {"I Agree twice changes nothing", {{VK_TAB, {VK_SHIFT}}, {VK_RETURN, {}}, {VK_SPACE, {}}}, "Button3", true, false},
        {"after I Agree, Tab wraps to Install", {{VK_TAB, {VK_SHIFT}}, {VK_SPACE, {}}, {VK_TAB, {}}}, "Button1", true, false},
        {"Esc presses Cancel and leaves the focus", {{VK_TAB, {VK_SHIFT}}, {VK_ESCAPE, {}}}, "Button3", false, true},
        {"Alt+C from the text box closes", {{VK_TAB, {}}, {'C', {VK_MENU}}}, "Memo1", false, true},
        {"Enter on Cancel closes", {{VK_RETURN, {}}}, "Button2", false, true},
    };
    for (const auto& c : cases) {
        // SetUp has already made a form, so each round releases the one before it first. Cases
        // that end the program stand between cases that do not, so each needs the termination flag
        // clear again.
        Stop();
        Start();
        ASSERT_EQ(Focus(), Form1->Button2->Handle());
        for (const auto& k : c.keys) Press(k.first, k.second);
        // The focus can still be read after a case that closes, because the form is released only
        // by the next Stop.
        EXPECT_EQ(Focus(), Named(c.focus)) << c.what;
        EXPECT_EQ(IsWindowEnabled(Form1->Button1->Handle()) != FALSE, c.installEnabled) << c.what;
        EXPECT_EQ(Terminated(), c.terminated) << c.what;
        // No case presses Button1 once it is enabled, so nothing may have been written to the
        // folder.
        EXPECT_EQ(driver::ListNames(base + "\\QuorvaneTemp").size(), 0u) << c.what << ": nothing installed";
    }
}

TEST_F(Form1Test, TheTextBoxTakesLettersAndEnterAsText) {
    Press(VK_TAB);
    std::string before = MemoText();
    Press('C');
    Press(VK_RETURN);
    EXPECT_FALSE(Terminated()) << "a plain C in the text box is typed, not an accelerator";
    // The caret starts at the beginning, so the typed letter and the line break stand before the
    // old text. The letter is small because no Shift is held.
    EXPECT_EQ(MemoText(), "c\r\n" + before);
    EXPECT_EQ(Focus(), Form1->Memo1->Handle());
    // A plain C while a button has focus presses Cancel.
    Press(VK_TAB);
    Press('C');
    EXPECT_TRUE(Terminated());
}

TEST_F(Form1Test, WhenTheFocusedButtonIsDisabledTheWindowTakesTheFocus) {
    // The state after Install: both gated buttons disabled, the focus was on I Agree.
    Press(VK_TAB, {VK_SHIFT});
    Press(VK_SPACE);
    ASSERT_EQ(Focus(), Form1->Button3->Handle());
    // Button1 does not have the focus, so disabling it moves nothing; disabling Button3 on the
    // next line is what sends the focus to the form.
    Form1->Button1->SetEnabled(false);
    Form1->Button3->SetEnabled(false);
    EXPECT_EQ(Focus(), Form1->Handle());
    Press(VK_RETURN);
    Press('I', {VK_MENU});
    Press('I');
    EXPECT_FALSE(Terminated()) << "Enter does nothing there, nor a disabled button's accelerator";
    EXPECT_EQ(Focus(), Form1->Handle());
    Press(VK_TAB);
    EXPECT_EQ(Focus(), Form1->Button2->Handle());
    Press(VK_TAB);
    EXPECT_EQ(Focus(), Form1->Memo1->Handle());
    Press(VK_TAB);
    // Button3 and Button1 are both disabled now, so Tab goes from Memo1 straight round to Button2.
    EXPECT_EQ(Focus(), Form1->Button2->Handle());
    // From the window itself, Esc and accelerators still work.
    Form1->Button2->SetEnabled(false);
    EXPECT_EQ(Focus(), Form1->Handle());
    // Button2 must be enabled for its accelerator to work, while the focus stays on the form,
    // which is the state this last part tests.
    Form1->Button2->SetEnabled(true);
    Press('C');
    EXPECT_TRUE(Terminated()) << "focus " << (void*)Focus() << " form " << (void*)Form1->Handle();
}

TEST_F(Form1Test, AMouseClickOnInstallBeforeIAgreeDoesNothing) {
    driver::ClickControl(Form1->Button1->Handle());
    Pump();
    EXPECT_FALSE(IsWindowEnabled(Form1->Button1->Handle()));
    EXPECT_EQ(driver::ListNames(base + "\\QuorvaneTemp").size(), 0u);
    EXPECT_EQ(Focus(), Form1->Button2->Handle());
}

// A Setup.exe that another program keeps holding: the window answers while the launch waits,
// says in its caption why it waits, and a close meanwhile ends the wait, clears the folder and
// tells nothing.
int heldCalls = 0;
// Kept outside the test because HeldSetup is a plain function pointer and cannot capture the
// test's variables.
std::string captionWhileWaiting;
BOOL WINAPI HeldSetup(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                      LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    if (++heldCalls == 5) {  // some 3.75 s on
        captionWhileWaiting = driver::Text(Form1->Handle());
        // Posted, not sent, so that this call returns its refusal first and the close is met when
        // the waiting program handles its messages.
        PostMessageA(Form1->Handle(), WM_CLOSE, 0, 0);
    }
    // Set last, because the calls above may change the thread's error code, and the sharing
    // violation is what tells the program that the file is in use.
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
}

TEST_F(Form1Test, AWaitForAHeldSetupAnswersTellsWhyAndEndsWithTheClose) {
    const std::string caption = driver::Text(Form1->Handle());
    // The whole table is copied and put back right after the click, before any expectation is
    // checked, so that later tests launch through the real functions.
    const safety::TProcessCalls real = safety::ProcessCalls;
    safety::ProcessCalls.CreateProcessW = HeldSetup;
    heldCalls = 0;
    inprocess::BoxCatcher boxes;
    Form1->Button3->Click();
    const ULONGLONG start = GetTickCount64();
    // The click returns only when the launch has been given up, so the ticks around it measure the
    // wait.
    Form1->Button1->Click();
    const ULONGLONG waited = GetTickCount64() - start;
    safety::ProcessCalls = real;
    Pump();
    // The close is posted during the fifth call, so a sixth would mean that the program tried
    // again after it.
    EXPECT_EQ(heldCalls, 5) << "the launch tried after the close";
    EXPECT_LT(waited, 6000u) << "the close did not end the wait";
    EXPECT_EQ(captionWhileWaiting, caption + " - waiting: another programme is using Setup.exe");
    EXPECT_EQ(driver::Text(Form1->Handle()), caption);
    EXPECT_TRUE(Terminated());
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
    // Checked before TearDown removes the tree, so it is the program's close that has cleared the
    // folder.
    EXPECT_FALSE(driver::Exists(base + "\\QuorvaneTemp")) << "the close clears the folder";
}

// Every GDI and USER object that the window makes is freed again: after each way of closing it, at
// each screen density, the objects are back where they were before it was made (the ones made
// once for the program's life, by the first window, aside). A screen reader's question makes the
// controls' own windows; Install shows a box (the kit's Setup.exe cannot start here).
TEST_F(Form1Test, EveryWayOfClosingAtEveryDensityFreesEveryObjectItMade) {
    // Objects are recorded through the interposer's hooks, so these must be in place before the
    // windows to be counted are made.
    interposer::Install();
    Stop();  // the first window made what is made once
    const struct {
        const char* way;
        std::function<void()> close;
    } ways[] = {
        {"Cancel", [] { Form1->Button2->Click(); }},
        {"the system's close", [] { SendMessageA(Form1->Handle(), WM_CLOSE, 0, 0); }},
        {"Esc", [this] { Press(VK_ESCAPE); }},
        {"Alt+F4", [this] { Press(VK_F4, {VK_MENU}); }},
        {"Install, then Cancel",
         [] {
             // Made before the click that shows the box and alive until this function ends, so the
             // box is caught while the click is still running.
             inprocess::BoxCatcher boxes;
             Form1->Button3->Click();
             Form1->Button1->Click();
             Pump();
             EXPECT_EQ(boxes.Boxes().size(), 1u) << "the launch's box";
             Form1->Button2->Click();
         }},
        {"a screen reader's question, then Cancel",
         [] {
             DWORD_PTR answer = 0;
             SendMessageTimeoutA(Form1->Handle(), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_BLOCK, 5000, &answer);
             Pump();
             Form1->Button2->Click();
         }},
    };
    for (const int dpi : {96, 144, 192, 288}) {
        for (const auto& way : ways) {
            // Turned on before Start, so that the objects of the form's own making are counted as
            // well.
            interposer::KeepObjects(true);
            Start();
            RECT r = driver::WindowRectOf(Form1->Handle());
            // The suggested rectangle grows with the density about its top left corner: at 144 a
            // width of 300 becomes 450, and at 96 it stays as it is.
            r.right = r.left + MulDiv(r.right - r.left, dpi, 96);
            r.bottom = r.top + MulDiv(r.bottom - r.top, dpi, 96);
            SendMessageA(Form1->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
            Pump();
            // Without this an interposer that records nothing would let the empty list below pass.
            ASSERT_FALSE(interposer::LiveObjects().empty()) << "the fixture: the window's objects are kept";
            way.close();
            Pump();
            // Closing ends the program's run but leaves the form in place; Stop releases it, and
            // only after that must the list be empty.
            EXPECT_TRUE(Terminated()) << way.way << " at " << dpi << " dpi";
            Stop();
            EXPECT_EQ(interposer::LiveObjects(), std::vector<std::string>()) << way.way << " at " << dpi << " dpi";
        }
    }
    interposer::KeepObjects(false);
    // The last round ended in Stop, and TearDown calls Stop once more, which needs a form to
    // release.
    Start();  // for the fixture's own end
}

}  // namespace
