// Install: the kit written into the staging folder and its Setup.exe started, on real files,
// with the probe kit whose Setup.exe records how it was started.
#include "support/Kit.h"

#include <algorithm>
#include <cstring>

namespace driver {
namespace {

using Extraction = KitTest;

TEST_F(Extraction, WritesTheKitUnchangedThenStartsSetupOnceInTheFolderWithoutWaiting) {
    SetProbe("HoldMs", "3000");
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    std::string record = ProbeRecord();
    ASSERT_FALSE(record.empty()) << "Setup.exe was not started";
    EXPECT_NE(record.find("cwd=" + Staging() + "\r\n"), std::string::npos) << record;
    // The staging folder's own Setup.exe, shown as a window is shown normally (SW_SHOW).
    EXPECT_NE(record.find("exe=" + StagingFile("Setup.exe") + "\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("show=5\r\n"), std::string::npos) << record;
    // No parameters: the command line is the program's name alone.
    std::size_t cmd = record.find("cmd=");
    std::string commandLine = record.substr(cmd + 4, record.find("\r\n", cmd) - cmd - 4);
    EXPECT_NE(commandLine.find("Setup.exe"), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine.find_first_not_of(' ', commandLine.find("Setup.exe") + 9 + (commandLine.back() == '"')), std::string::npos)
        << commandLine;
    // Every file was there, whole, when it started.
    for (const char* name : kWriteOrder) {
        std::string content = KitFile(name);
        if (std::string(name) != "_setup.1") {  // held open by the running kit
            EXPECT_TRUE(SameBytes(ReadFileBytes(StagingFile(name)), content)) << name;
        }
        EXPECT_EQ(FileSize(StagingFile(name)), static_cast<std::int64_t>(content.size())) << name;
        EXPECT_NE(record.find(std::string(name) + ":" + std::to_string(content.size()) + ";"), std::string::npos) << name;
    }
    EXPECT_EQ(ListNames(Staging()), StagedNames());
    // The window did not wait: it answers while the kit still runs, with both buttons disabled
    // and the focus on the window itself after the mouse press.
    DWORD_PTR unused;
    EXPECT_TRUE(SendMessageTimeoutA(form, WM_NULL, 0, 0, SMTO_BLOCK, 1000, &unused));
    // The focus is on the window itself: Install, pressed with the mouse, was disabled under it.
    EXPECT_EQ(FocusOf(form), form);
    // A close while the kit runs: the window goes, the clean-up waits for the kit to end.
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(15000), 0);
    EXPECT_NE(ReadFileBytes(log).find("exit\r\n"), std::string::npos) << "ended only after the kit";
    EXPECT_FALSE(Exists(Staging()));
    EXPECT_EQ(std::count(record.begin(), record.end(), '='), 6) << "started once";
}

// The user's own classes (HKCU\Software\Classes), which the shell merges over the machine's: for
// the lifetime of a test, .exe and exefile open with a command that leaves a mark.
class UserClasses {
public:
    explicit UserClasses(const std::string& command) {
        for (const char* key : {"Software\\Classes\\exefile\\shell\\open\\command",
                                "Software\\Classes\\QuorvaneTest.Hijack\\shell\\open\\command"})
            Set(key, command);
        Set("Software\\Classes\\.exe", "QuorvaneTest.Hijack");
    }
    ~UserClasses() {
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\exefile\\shell\\open\\command");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\QuorvaneTest.Hijack");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\.exe");
    }
    static std::string Get(const char* key) {
        char value[MAX_PATH] = "";
        LONG size = sizeof value;
        return RegQueryValueA(HKEY_CURRENT_USER, key, value, &size) == ERROR_SUCCESS ? value : "";
    }

private:
    static void Set(const char* key, const std::string& value) {
        RegSetValueA(HKEY_CURRENT_USER, key, REG_SZ, value.c_str(), static_cast<DWORD>(value.size()));
    }
};

TEST_F(Extraction, TheUsersOwnFileAssociationsDecideNothingAboutWhatStarts) {
    // Code that runs as the same user without elevation can write these; the elevated program
    // must still start the kit's own Setup.exe. (Wine's shell ignores the user's classes for a
    // program today; the test stands for the platforms that do not.)
    const std::string mark = base + "\\hijacked.txt";
    UserClasses classes("cmd.exe /c echo hijacked > \"" + mark + "\"");
    ASSERT_EQ(UserClasses::Get("Software\\Classes\\.exe"), "QuorvaneTest.Hijack");
    ASSERT_NE(UserClasses::Get("Software\\Classes\\exefile\\shell\\open\\command").find("hijacked"), std::string::npos);
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    const std::string record = ProbeRecord();
    ASSERT_FALSE(record.empty()) << "the kit's Setup.exe was not started";
    EXPECT_NE(record.find("exe=" + StagingFile("Setup.exe") + "\r\n"), std::string::npos) << record;
    WaitProbeExit();
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(Exists(mark)) << "the user's command ran";
}

TEST_F(Extraction, TheStandInKitIsWrittenByteForByte) {
    Process program(InstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    bool done = WaitFor([&] { return FileSize(StagingFile("Setup.pkg")) == 163; });
    ASSERT_TRUE(done);
    std::int64_t total = 0, kit = 0;
    for (const char* name : kWriteOrder) {
        const std::string content = ReadFileBytes(KitDir() + "\\" + name);
        EXPECT_TRUE(SameBytes(ReadFileBytes(StagingFile(name)), content)) << name;
        total += FileSize(StagingFile(name));
        kit += static_cast<std::int64_t>(content.size());
    }
    EXPECT_EQ(total, kit);
    // Its Setup.exe, a 16-bit program, cannot run on this platform (16-bit support off, as on
    // 64-bit Windows): the box names it and says why, and the window stays as after any Install
    // that failed.
    HWND box = WaitErrorBox(program);
    ASSERT_TRUE(box) << "a launch that failed is told";
    EXPECT_EQ(DialogText(box), "Cannot run " + StagingFile("Setup.exe") +
                                   ": it is a 16-bit setup, which this version of Windows cannot run.");
    DismissAndCloseAfterFailedInstall(program, form, box);
    EXPECT_FALSE(Exists(Staging()));
}

// A kit of hundreds of megabytes (the kit entry builds an image around one): the window answers
// at every moment of its check and its writes, as the platform's hung-window check asks it, says
// how far they are, and a Cancel meanwhile stops them and clears away what was written.
TEST_F(Extraction, ALargeKitIsWrittenWithTheWindowAnsweringAndCancelStopsIt) {
    std::int64_t kit = 0;
    for (const char* name : kWriteOrder) kit += FileSize(KitDir() + "\\" + name);
    char drive[8] = "";
    if (kit < (256 << 20) || !GetEnvironmentVariableA("QUORVANE_SLOWDISK", drive, sizeof drive) || !drive[0])
        GTEST_SKIP() << "runs in the kit entry (tests/kit/kit_test.sh), whose image carries a kit of 512 MiB, written to "
                        "the slow drive that scripts/test makes";
    // On a disk that takes seconds for it, as a user's slow one does.
    const std::string root = std::string(drive) + "\\LargeKit", staging = root + "\\QuorvaneTemp";
    RemoveTree(root);
    MakeDir(root);
    systemRoot.SetString(root);
    for (const bool cancel : {false, true}) {
        const char* const how = cancel ? "cancelled" : "to its end";
        Process program(InstallExe());
        HWND form = program.MainForm();
        ASSERT_TRUE(form) << how;
        const std::string caption = Text(form);
        ASSERT_TRUE(StartAndInstall(program)) << how;
        ULONGLONG slowest = 0;
        int asked = 0;
        bool told = false;
        HWND box = nullptr;
        for (; !(box = program.Window("#32770")) && program.Running() && asked < 3000; ++asked) {
            const ULONGLONG start = GetTickCount64();
            DWORD_PTR answer = 0;
            EXPECT_TRUE(SendMessageTimeoutA(form, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &answer)) << how;
            slowest = std::max(slowest, GetTickCount64() - start);
            const std::string now = Text(form), telling = caption + " - writing the setup files: ";
            if (now.compare(0, telling.size(), telling) == 0 && now.back() == '%') {
                told = true;
                if (cancel) break;
            }
            Sleep(20);
        }
        EXPECT_TRUE(told) << how << ": the caption never said how far it was";
        EXPECT_LT(slowest, 500u) << how << ": the window did not answer for " << slowest << " ms";
        if (cancel) {
            // Pressed in the middle: were it handled only after the Install, the launch's box would
            // come first, and the close could not be pressed under it.
            ClickControl(FormButtons(form).cancel);
            bool told = false;
            EXPECT_TRUE(WaitFor([&] { return (told = told || program.Window("#32770", false)) || !program.Running(); }, 5000))
                << how << ": stopped at once";
            EXPECT_FALSE(told) << how << ": nothing to tell";
            EXPECT_EQ(program.ExitCode(5000), 0) << how;
        } else {
            EXPECT_GT(asked, 10) << how << ": the fixture: the Install took long enough to be asked often";
            // The stand-in kit's 16-bit Setup.exe, which this platform cannot run.
            ASSERT_TRUE(box) << how;
            EXPECT_EQ(Text(form), caption) << how << ": the window's own caption again";
            DismissAndCloseAfterFailedInstall(program, form, box);
        }
        EXPECT_FALSE(Exists(staging)) << how;
    }
    RemoveTree(root);
}

TEST_F(Extraction, AnEntryThatCannotBeCreatedStopsTheExtractionThereAndStartsNothing) {
    // A folder of an entry's name stands in the way of each entry in turn: the entries before it
    // are written, it and the ones after are not. This also shows the write order.
    for (int blocked = 0; blocked < 10; ++blocked) {
        Process program(ProbeInstallExe());
        ASSERT_TRUE(program.MainForm());
        MakeDir(StagingFile(kWriteOrder[blocked]));
        StartAndInstall(program);
        HWND box = WaitErrorBox(program);
        ASSERT_TRUE(box) << kWriteOrder[blocked];
        EXPECT_EQ(Text(box), "Install");
        EXPECT_EQ(DialogText(box), NameTaken(StagingFile(kWriteOrder[blocked])));
        for (int i = 0; i < 10; ++i) {
            if (i < blocked) {
                EXPECT_TRUE(SameBytes(ReadFileBytes(StagingFile(kWriteOrder[i])), KitFile(kWriteOrder[i]))) << blocked;
            } else if (i > blocked) {
                EXPECT_FALSE(Exists(StagingFile(kWriteOrder[i]))) << kWriteOrder[i] << " after " << blocked;
            }
        }
        HWND form = program.Window("TForm1");
        DismissAndCloseAfterFailedInstall(program, form, box);
        EXPECT_TRUE(IsDir(StagingFile(kWriteOrder[blocked]))) << "the folder in the way stays";
        RemoveTree(Staging());
    }
    EXPECT_EQ(ReadFileBytes(log), "<missing>") << "Setup.exe was never started";
}

TEST_F(Extraction, ASetupIniPutIntoTheFolderWhileTheWindowIsUpIsNeverReplaced) {
    // The folder is new at every show: a file already there at Install was put there since, by
    // someone allowed to. The kit file is never written over it, whatever it is.
    const struct { const char* what; DWORD attributes; bool heldOpen; } cases[] = {
        {"plain", FILE_ATTRIBUTE_NORMAL, false},
        {"hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
        {"read-only", FILE_ATTRIBUTE_READONLY, false},
        {"held open without sharing", FILE_ATTRIBUTE_NORMAL, true},
    };
    for (const auto& c : cases) {
        Process program(ProbeInstallExe());
        ASSERT_TRUE(program.MainForm());
        WriteFileBytes(StagingFile("Setup.ini"), "old content", c.attributes);
        HANDLE held = c.heldOpen ? CreateFileA(StagingFile("Setup.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                                 : INVALID_HANDLE_VALUE;
        StartAndInstall(program);
        HWND box = WaitErrorBox(program);
        ASSERT_TRUE(box) << c.what;
        EXPECT_EQ(DialogText(box), NameTaken(StagingFile("Setup.ini"))) << c.what;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(FileSize(StagingFile(kWriteOrder[i])), static_cast<std::int64_t>(KitFile(kWriteOrder[i]).size()));
        EXPECT_FALSE(Exists(StagingFile("Setup.ins"))) << c.what;
        EXPECT_FALSE(Exists(StagingFile("Setup.pkg"))) << c.what;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(ReadFileBytes(StagingFile("Setup.ini")), "old content") << c.what;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        PostMessageA(program.Window("TForm1"), WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
        RemoveTree(Staging());
    }
    EXPECT_EQ(ReadFileBytes(log), "<missing>") << "Setup.exe was never started";
}

TEST_F(Extraction, InstallPressedTwiceInQuickSuccessionWritesAndStartsTheKitOnce) {
    SetProbe("HoldMs", "1500");
    Process program(ProbeInstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    FormButtons b(form);
    Foreground(form);
    ClickControl(b.agree);
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(b.install) != FALSE; }));
    ClickControl(b.install);
    ClickControl(b.install);
    Key('I', {VK_MENU});
    std::string record = ProbeRecord();
    ASSERT_FALSE(record.empty());
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    WaitProbeExit();
    std::string all = ReadFileBytes(log);
    std::size_t starts = 0;
    for (std::size_t at = all.find("cwd="); at != std::string::npos; at = all.find("cwd=", at + 1)) ++starts;
    EXPECT_EQ(starts, 1u) << all;
}

}  // namespace
}  // namespace driver
