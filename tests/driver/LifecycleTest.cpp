// The program's life from start to exit, driven from outside as a user and Windows would:
// the window, the staging folder, every way to close, start-up show commands, the session end,
// the application title, and failures before the window is ever used.
#include "support/Fixture.h"

#include "forms/SysUtils.h"

#include <functional>

namespace driver {
namespace {

using Lifecycle = InstallerTest;

// The folder's life is checked from both sides: there once the form is up, gone once the process
// has exited, so ExitCode has to come before the last check.
TEST_F(Lifecycle, ShowsTheWindowCreatesTheFolderAndRemovesItOnClose) {
    Process program(InstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(Text(form), "Quorvane - Installation Programme..");
    EXPECT_TRUE(IsDir(Staging()));
    HWND application = program.Window("TApplication", false);
    ASSERT_TRUE(application);
    EXPECT_EQ(Text(application), "Install") << "the taskbar entry carries the application title";
    // A window owned by another gets no taskbar button of its own by default, which is why the
    // title of the owner is checked as well as that of the form.
    EXPECT_EQ(GetWindow(form, GW_OWNER), application);
    // Posted, not sent: the call returns at once and the test goes on to wait for the exit instead
    // of waiting inside the program's close.
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(Exists(Staging()));
}

TEST_F(Lifecycle, EveryWayOfClosingClearsTheFolderAwayAndExitsWithZero) {
    // Each row holds just the closing action. All take the same three arguments and use what they
    // need, so one loop can make the same checks for every way.
    const struct { const char* way; std::function<void(HWND form, const FormButtons&, const Process&)> close; } ways[] = {
        {"Cancel clicked", [](HWND, const FormButtons& b, const Process&) { ClickControl(b.cancel); }},
        {"Esc", [](HWND, const FormButtons&, const Process&) { Key(VK_ESCAPE); }},
        {"Enter at start", [](HWND, const FormButtons&, const Process&) { Key(VK_RETURN); }},
        {"Space at start", [](HWND, const FormButtons&, const Process&) { Key(VK_SPACE); }},
        {"Alt+C", [](HWND, const FormButtons&, const Process&) { Key('C', {VK_MENU}); }},
        {"plain c on a button", [](HWND, const FormButtons&, const Process&) { Key('C'); }},
        {"Alt+F4", [](HWND, const FormButtons&, const Process&) { Key(VK_F4, {VK_MENU}); }},
        {"the close message", [](HWND form, const FormButtons&, const Process&) { PostMessageA(form, WM_CLOSE, 0, 0); }},
        {"Close on the system menu", [](HWND form, const FormButtons&, const Process&) {
             PostMessageA(form, WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
        {"Close on the taskbar entry's menu", [](HWND, const FormButtons&, const Process& p) {
             // This goes to the application window, not to the form, yet the folder must be
             // cleared away just as when the form itself is closed.
             PostMessageA(p.Window("TApplication", false), WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    };
    for (const auto& w : ways) {
        Process program(InstallExe());
        HWND form = program.MainForm();
        ASSERT_TRUE(form) << w.way;
        FormButtons buttons(form);
        // Windows does not remove a folder that still has something in it, so with this file there
        // the close has to delete the contents first.
        WriteFileBytes(StagingFile("left-over.txt"), "from the kit");
        Foreground(form);
        // Enter, Space and a plain C act through the focused control; sent before the focus has
        // settled on Cancel, they could go elsewhere and the row would prove nothing.
        ASSERT_TRUE(WaitFor([&] { return FocusOf(form) == buttons.cancel; })) << w.way << ": focus starts on Cancel";
        w.close(form, buttons, program);
        EXPECT_EQ(program.ExitCode(), 0) << w.way;
        EXPECT_FALSE(Exists(Staging())) << w.way;
    }
}

// Waits for the message dialog, checks it and dismisses it one of the ways a user can.
void ExpectCouldNotCreate(Process& program, const std::string& path, const char* title, int way) {
    HWND dialog = program.WaitWindow("TMessageForm");
    ASSERT_TRUE(dialog) << path;
    // The title is a parameter because it follows the name of the executable: "Install" for most
    // callers, "Setup" for the renamed copy.
    EXPECT_EQ(Text(dialog), title);
    // The platform's refusal, in its own words, under the first line.
    const Refusal refusal = SplitRefusal(DialogText(dialog));
    EXPECT_EQ(refusal.first, "Could Not Create " + path);
    EXPECT_FALSE(refusal.under.empty()) << "the platform's reason";
    // The reason must be a single line: a line break here would mean more text below it.
    EXPECT_EQ(refusal.under.find('\n'), std::string::npos) << refusal.under;
    HWND form = program.Window("TForm1", false);
    EXPECT_FALSE(IsWindowVisible(form)) << "the window is not on the screen yet";
    Foreground(dialog);
    // Callers pass a running number, so 0, 1, 2 and 3 give Enter, Esc, the close message and a
    // click on OK.
    switch (way % 4) {
    case 0: Key(VK_RETURN); break;
    case 1: Key(VK_ESCAPE); break;
    case 2: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
    default: ClickControl(ChildByText(dialog, "OK")); break;
    }
    EXPECT_EQ(program.ExitCode(), 0) << "the program ends without waiting for input";
}

// One counter runs through all three parts, so the four starts between them use each way of
// dismissing the dialog once: 0 for the missing base, 1 for the trailing backslash, 2 and 3 for
// the file in the way.
TEST_F(Lifecycle, AFolderThatCannotBeCreatedIsReportedAndTheProgramEnds) {
    int way = 0;
    {
        systemRoot.SetString(base + "\\Missing");
        Process program(InstallExe());
        ExpectCouldNotCreate(program, base + "\\Missing\\QuorvaneTemp", "Install", way++);
        EXPECT_FALSE(Exists(base + "\\Missing")) << "the base folder is not created";
    }
    {
        // The name is joined on with its own backslash whatever the value ends in, so a value
        // ending in one gives two in a row, and the message shows the path exactly so.
        systemRoot.SetString(base + "\\Missing\\");
        Process program(InstallExe());
        ExpectCouldNotCreate(program, base + "\\Missing\\\\QuorvaneTemp", "Install", way++);
    }
    for (; way < 4; ++way) {
        systemRoot.SetString(base);
        // A file already holding the name makes the folder's creation fail; its contents are read
        // back afterwards to show that it was neither replaced nor emptied.
        WriteFileBytes(Staging(), "a file in the folder's place");
        Process program(InstallExe());
        ExpectCouldNotCreate(program, Staging(), "Install", way);
        EXPECT_EQ(ReadFileBytes(Staging()), "a file in the folder's place");
    }
}

TEST_F(Lifecycle, ANumberForSystemRootIsReportedAndTheInitialBaseDirIsUsed) {
    DWORD number = 1;
    systemRoot.Set(REG_DWORD, &number, sizeof number);
    Process program(InstallExe());
    // This is the class of the system's own dialogs, so the box is a plain message box and not the
    // program's TMessageForm.
    HWND box = program.WaitWindow("#32770");
    ASSERT_TRUE(box);
    EXPECT_EQ(Text(box), "Install");
    EXPECT_EQ(DialogText(box), "Invalid data type for 'SystemRoot'");
    EXPECT_FALSE(IsWindowVisible(program.Window("TForm1", false)));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    // The window is still created and shown, with the folder under the initial BaseDir.
    bool windowsSystem = IsDir("C:\\Windows\\System");
    // Only the last folder of the path is ever created, so the outcome depends on the machine:
    // with the parent there the form comes up, without it the creation is refused and reported.
    if (windowsSystem) {
        HWND form = program.MainForm();
        ASSERT_TRUE(form);
        EXPECT_TRUE(IsDir("C:\\Windows\\System\\QuorvaneTemp"));
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
    } else {
        ExpectCouldNotCreate(program, "C:\\Windows\\System\\QuorvaneTemp", "Install", 0);
    }
}

TEST_F(Lifecycle, AMissingOrEmptySystemRootPutsTheFolderAtTheRootOfTheCurrentDrive) {
    for (int empty = 0; empty < 2; ++empty) {
        if (empty) systemRoot.SetString("");
        else systemRoot.Remove();
        std::string drive = base.substr(0, 2);
        // Must hold before the start, or a folder left by something else would pass for one that
        // the program made.
        ASSERT_FALSE(Exists(drive + "\\QuorvaneTemp"));
        // A path that starts with a backslash but names no drive is taken on the current drive.
        // Starting in base makes that the drive worked out above.
        Process program(InstallExe(), SW_SHOWNORMAL, base);
        HWND form = program.MainForm();
        ASSERT_TRUE(form);
        EXPECT_TRUE(IsDir(drive + "\\QuorvaneTemp"));
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
        EXPECT_FALSE(Exists(drive + "\\QuorvaneTemp"));
    }
}

TEST_F(Lifecycle, AnExpandStringIsUsedUnexpanded) {
    systemRoot.SetString("%QUORVANE_NOT_EXPANDED%", REG_EXPAND_SZ);
    // The parent is made here, percent signs and all, because the program does not create missing
    // parents.
    MakeDir(base + "\\%QUORVANE_NOT_EXPANDED%");
    Process program(InstallExe(), SW_SHOWNORMAL, base);
    ASSERT_TRUE(program.MainForm());
    EXPECT_TRUE(IsDir(base + "\\%QUORVANE_NOT_EXPANDED%\\QuorvaneTemp")) << "a path relative to the working folder";
}

TEST_F(Lifecycle, StartedMinimizedTheWindowAndFolderWaitForTheFirstRestore) {
    Process program(InstallExe(), SW_SHOWMINNOACTIVE);
    HWND application = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (application = program.Window("TApplication")) != nullptr; }));
    // The next checks are about things that have not happened, so they say something only after
    // start-up has run its course.
    program.Settle();
    EXPECT_TRUE(IsIconic(application));
    EXPECT_FALSE(IsWindowVisible(program.Window("TForm1", false)));
    EXPECT_FALSE(Exists(Staging())) << "no show event yet";
    // The minimized window is the application's, so the restore goes there; the form's first show,
    // and with it the folder, follows from that.
    PostMessageA(application, WM_SYSCOMMAND, SC_RESTORE, 0);
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(IsDir(Staging()));
    EXPECT_FALSE(IsZoomed(form));
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
}

TEST_F(Lifecycle, StartedMaximizedTheWindowIsShownMaximized) {
    Process program(InstallExe(), SW_SHOWMAXIMIZED);
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(IsZoomed(form));
}

TEST_F(Lifecycle, AtTheEndOfTheSessionTheProgramAgreesAndEndsWithoutItsCleanUp) {
    Process program(InstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    WriteFileBytes(StagingFile("Setup.ini"), "kit file");
    DWORD_PTR agreed = 0;
    // Sent, because the answer is needed, but with a limit of five seconds so that a hung program
    // fails the test instead of blocking it.
    ASSERT_TRUE(SendMessageTimeoutA(form, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 5000, &agreed));
    EXPECT_EQ(agreed, 1u);
    PostMessageA(form, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    // The file's survival shows that the ordinary close, which would have deleted it, did not run.
    EXPECT_TRUE(Exists(StagingFile("Setup.ini")));
}

TEST_F(Lifecycle, ARenamedCopyTakesItsTitleFromItsFileName) {
    // The title stops at the first dot and only its first letter stays a capital: SETUP.KIT.EXE
    // gives "Setup", not "Setup.kit". The missing base below brings up a dialog that shows it.
    std::string copy = base + "\\SETUP.KIT.EXE";
    ASSERT_TRUE(CopyFileA(InstallExe().c_str(), copy.c_str(), FALSE));
    systemRoot.SetString(base + "\\Missing");
    Process program(copy);
    ExpectCouldNotCreate(program, base + "\\Missing\\QuorvaneTemp", "Setup", 0);
}

// The form definition as the image stores it: its size, then LZNT1 (here one chunk stored as it
// is, which LZNT1 allows).
std::string PackedResource(const std::string& text, std::size_t claimedSize) {
    std::string packed(4, '\0');
    for (int i = 0; i < 4; ++i) packed[i] = static_cast<char>((claimedSize >> (8 * i)) & 0xFF);
    // The low 12 bits hold the length less one, 3 above them is the chunk signature, and the clear
    // top bit means stored uncompressed. The text must therefore be 1 to 4096 bytes long. The
    // 39-byte text below gives 0x3026, written low byte first.
    const unsigned header = 0x3000 | static_cast<unsigned>(text.size() - 1);
    packed += static_cast<char>(header & 0xFF);
    packed += static_cast<char>(header >> 8);
    return packed + text;
}

TEST_F(Lifecycle, AMalformedOrDamagedFormDefinitionIsAnApplicationErrorWithExitCodeOne) {
    const std::string bad = "object Form1: TForm1\r\n  Left 220\r\nend\r\n";
    const struct { const char* what; std::string packed, message; } cases[] = {
        {"malformed", PackedResource(bad, bad.size()), ".\nForm definition, line 2: expected '='."},
        {"damaged: it does not unpack to its size", PackedResource(bad, bad.size() + 1),
         ".\nResource TFORM1 not found\n" + forms::WithFullStop(forms::SysErrorMessage(ERROR_INVALID_DATA, "TFORM1"))},
    };
    for (const auto& c : cases) {
        // Each case has a folder of its own so that both copies can be called Install.exe, the
        // module name expected in the message.
        std::string dir = MakeDir(base + "\\" + (c.what[0] == 'm' ? "malformed" : "damaged"));
        std::string copy = dir + "\\Install.exe";
        ASSERT_TRUE(CopyFileA(InstallExe().c_str(), copy.c_str(), FALSE));
        HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
        ASSERT_TRUE(update);
        std::string packed = c.packed;
        ASSERT_TRUE(UpdateResourceA(update, "PACKED", "TFORM1", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), &packed[0],
                                    static_cast<DWORD>(packed.size())));
        // FALSE writes the pending change into the copy; the program can be started only after
        // this, as until then the file holds the old resource.
        ASSERT_TRUE(EndUpdateResourceA(update, FALSE));
        Process program(copy);
        HWND box = program.WaitWindow("#32770");
        ASSERT_TRUE(box) << c.what;
        EXPECT_EQ(Text(box), "Application Error");
        std::string text = DialogText(box);
        // Searching backwards from position 0 can match only at the start. The message is checked
        // in pieces because the address after "at" is not predictable.
        EXPECT_EQ(text.rfind("Exception E", 0), 0u) << text;
        EXPECT_NE(text.find(" in module Install.exe at "), std::string::npos) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        EXPECT_FALSE(program.Window("TForm1"));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(program.ExitCode(), 1) << c.what;
    }
}

}  // namespace
}  // namespace driver
