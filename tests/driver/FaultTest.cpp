// Faults and hostile input: registry values that are hostile, clean-up next to links and odd
// names, an interrupted run, and a disk that fills up at each kit file in turn.
#include "support/Kit.h"

#include "forms/SysUtils.h"

#include <algorithm>
#include <functional>

namespace driver {
namespace {

using Faults = KitTest;

// Dismisses the message dialog with Enter, after checking that it stays usable: no wider than
// half the screen and its frame, with its OK button on the screen.
void ExpectUsableCouldNotCreate(Process& program, const std::string& expectedText) {
    HWND dialog = program.WaitWindow("TMessageForm");
    ASSERT_TRUE(dialog);
    std::string text = DialogText(dialog);
    EXPECT_EQ(text.size(), expectedText.size());
    EXPECT_TRUE(text == expectedText) << text.substr(0, 200);
    RECT r = WindowRectOf(dialog);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_LE(r.right - r.left, screenWidth / 2 + 60);
    RECT ok = WindowRectOf(ChildByText(dialog, "OK"));
    EXPECT_GE(ok.top, 0);
    EXPECT_LE(ok.bottom, screenHeight) << "OK can be reached";
    EXPECT_GE(ok.left, 0);
    EXPECT_LE(ok.right, screenWidth);
    Foreground(dialog);
    Key(VK_RETURN);
    EXPECT_EQ(program.ExitCode(), 0);
}

TEST_F(Faults, HostileSystemRootValuesNeitherCrashNorReadPastTheirData) {
    {
        // 64 KiB of text: no folder of that name can be made.
        std::string huge(65536, 'x');
        systemRoot.SetString(huge);
        Process program(InstallExe(), SW_SHOWNORMAL, base);
        ExpectUsableCouldNotCreate(program, "Could Not Create " + huge + "\\QuorvaneTemp\n" +
                                                forms::WithFullStop(forms::SysErrorMessage(ERROR_FILENAME_EXCED_RANGE, "")));
    }
    {
        // Stored without a terminating zero: the whole value is the text.
        systemRoot.Set(REG_SZ, base.data(), static_cast<DWORD>(base.size()));
        Process program(InstallExe());
        ASSERT_TRUE(program.MainForm());
        EXPECT_TRUE(IsDir(Staging()));
        PostMessageA(program.MainForm(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
    }
    {
        // An embedded zero ends the text.
        std::string value = base + std::string(1, '\0') + "\\elsewhere";
        systemRoot.Set(REG_SZ, value.data(), static_cast<DWORD>(value.size() + 1));
        Process program(InstallExe());
        ASSERT_TRUE(program.MainForm());
        EXPECT_TRUE(IsDir(Staging()));
        EXPECT_FALSE(Exists(base + "\\elsewhere"));
        PostMessageA(program.MainForm(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
    }
    {
        // A character outside the ANSI code page reads as '?', which no folder name may hold.
        std::wstring wide(base.begin(), base.end());
        wide += L"\\\x4E2D";
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"SystemRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        Process program(InstallExe());
        ExpectUsableCouldNotCreate(program, "Could Not Create " + base + "\\?\\QuorvaneTemp\n" +
                                                forms::WithFullStop(forms::SysErrorMessage(ERROR_INVALID_NAME, "")));
    }
}

TEST_F(Faults, TheCleanUpNeverReachesOutsideTheStagingFolder) {
    std::string outside = MakeDir(base + "\\outside");
    WriteFileBytes(outside + "\\keep.txt", "outside the staging folder");
    Process program(InstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    // Links made while the window is up, each checked to lead outside.
    ASSERT_TRUE(MakeSymbolicLink(StagingFile("folderlink"), outside));
    ASSERT_TRUE(MakeSymbolicLink(StagingFile("filelink.txt"), outside + "\\keep.txt"));
    ASSERT_TRUE(MakeHardLink(StagingFile("hardlink.txt"), outside + "\\keep.txt"));
    // A name the ANSI code page cannot spell: listed as "?.txt", which names no file.
    const std::string staging = Staging();
    HANDLE h = CreateFileW((std::wstring(staging.begin(), staging.end()) + L"\\\x4E2D.txt").c_str(), GENERIC_WRITE, 0,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WriteFileBytes(StagingFile("plain.txt"), "deleted");
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(program.Window("TMessageForm", false)) << "no message";
    EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "outside the staging folder");
    EXPECT_TRUE(IsDir(outside));
    EXPECT_EQ(ListNames(outside), std::vector<std::string>{"keep.txt"});
    EXPECT_FALSE(Exists(StagingFile("plain.txt")));
    // What leads elsewhere stays, and so does the folder.
    EXPECT_EQ(ListNames(Staging()), (std::vector<std::string>{"?.txt", "filelink.txt", "folderlink", "hardlink.txt"}));
    EXPECT_EQ(FinalPathOf(StagingFile("filelink.txt")), FinalPathOf(outside + "\\keep.txt"));
    EXPECT_EQ(FinalPathOf(StagingFile("folderlink")), FinalPathOf(outside));
}

TEST_F(Faults, TenThousandFilesAreClearedAway) {
    Process program(InstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    for (int i = 0; i < 10000; ++i) {
        HANDLE h = CreateFileA(StagingFile("f" + std::to_string(i)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << i;
        CloseHandle(h);
    }
    DWORD start = GetTickCount();
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(60000), 0);
    EXPECT_FALSE(Exists(Staging()));
    std::printf("10000 files cleared in %lu ms\n", GetTickCount() - start);
}

TEST_F(Faults, ARunKilledDuringTheExtractionIsTakenUpAndClearedByTheNext) {
    {
        Process program(ProbeInstallExe());
        ASSERT_TRUE(program.MainForm());
        FormButtons b(program.MainForm());
        Foreground(program.MainForm());
        ClickControl(b.agree);
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(b.install) != FALSE; }));
        ClickControl(b.install);
        ASSERT_TRUE(WaitFor([&] { return Exists(StagingFile("_inst32i.ex_")); }, 5000, 0));
        TerminateProcess(program.Handle(), 1);
        EXPECT_EQ(program.ExitCode(), 1);
    }
    WaitProbeExit();
    ASSERT_TRUE(IsDir(Staging()));
    Process next(ProbeInstallExe());
    HWND form = next.MainForm();
    ASSERT_TRUE(form) << "the left-over folder is taken up without a message";
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(next.ExitCode(), 0);
    EXPECT_FALSE(Exists(Staging()));
}

// A small tmpfs drive, filled with ballast so that entry N of the kit cannot be written whole:
// the files before it fit, half of it does (nothing of it, for the small ones). There,
// WriteFile reports success with fewer bytes written, or fails; asked for the rest, it fails,
// and the box gives the full disk as the reason.
TEST_F(Faults, ADiskThatFillsUpAtAnyKitFileStopsTheExtractionAndStartsNothing) {
    char drive[8] = "";
    if (!GetEnvironmentVariableA("QUORVANE_FULLDISK", drive, sizeof drive) || !drive[0])
        GTEST_SKIP() << "no full-disk drive: it runs under scripts/test (as root or with sudo), in the Wine 10 root and in the guest, which each mount one";
    const std::int64_t page = 4096;
    auto pages = [&](std::int64_t bytes) { return (bytes + page - 1) / page * page; };
    std::int64_t before = 0;
    for (int n = 0; n < 10; ++n) {
        const std::int64_t size = static_cast<std::int64_t>(KitFile(kWriteOrder[n]).size());
        std::string root = std::string(drive) + "\\full" + std::to_string(n);
        RemoveTree(root);
        MakeDir(root);
        systemRoot.SetString(root);
        std::string staging = root + "\\QuorvaneTemp";
        ULARGE_INTEGER freeBytes{};
        ASSERT_TRUE(GetDiskFreeSpaceExA((std::string(drive) + "\\").c_str(), &freeBytes, nullptr, nullptr));
        const std::int64_t room = before + (size > 2 * page ? pages(size / 2) : 0);
        ASSERT_GT(static_cast<std::int64_t>(freeBytes.QuadPart), room);
        WriteFileBytes(root + "\\ballast", std::string(static_cast<std::size_t>(freeBytes.QuadPart - room), 'B'));

        Process program(ProbeInstallExe());
        ASSERT_TRUE(StartAndInstall(program)) << kWriteOrder[n];
        HWND box = WaitErrorBox(program);
        ASSERT_TRUE(box) << kWriteOrder[n];
        const std::string file = staging + "\\" + kWriteOrder[n];
        // Under the reason, how much room the whole kit needs, and where.
        std::int64_t kit = 0;
        for (const char* name : kWriteOrder) kit += static_cast<std::int64_t>(KitFile(name).size());
        const std::int64_t tenths = (kit * 10 + 1048575) / 1048576;
        EXPECT_EQ(DialogText(box), "Cannot write file " + file + "\n" +
                                       forms::WithFullStop(forms::SysErrorMessage(ERROR_DISK_FULL, file)) +
                                       "\nThe installation needs " + std::to_string(tenths / 10) + "." +
                                       std::to_string(tenths % 10) + " MB free on drive " + std::string(drive, 2) +
                                       ". Make room there, then try again.");
        for (int i = 0; i < 10; ++i) {
            std::string file = staging + "\\" + kWriteOrder[i];
            if (i < n) {
                EXPECT_TRUE(SameBytes(ReadFileBytes(file), KitFile(kWriteOrder[i]))) << kWriteOrder[i] << " at " << n;
            } else if (i == n) {
                EXPECT_LT(FileSize(file), size) << "the short file";
            } else {
                EXPECT_FALSE(Exists(file)) << kWriteOrder[i] << " after " << kWriteOrder[n];
            }
        }
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        PostMessageA(program.Window("TForm1"), WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
        EXPECT_FALSE(Exists(staging)) << "the clean-up removes the damaged kit";
        EXPECT_FALSE(ProbeStarted()) << "Setup.exe was started with a damaged kit at " << kWriteOrder[n];
        RemoveTree(root);
        before += pages(size);
    }
}

}  // namespace
}  // namespace driver
