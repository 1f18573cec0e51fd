// The staging folder is new at every show: a folder already at its place is cleared away as the
// close clears it, or refused when that cannot be done; the new one is held until the close.
// Every fixture is checked to be there before the program meets it.
#include "support/Kit.h"

#include <winternl.h>

#include <algorithm>
#include <regex>

namespace driver {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a refusal tells under its first line. Nothing, where the program cannot tell the cause apart.
const char* const kUntold = "";
// A program that holds it open: named where the platform can tell (Windows' Restart Manager), or
// not (Wine's, which lists none).
const char* const kInUse = "It is in use by .+\\.\nClose that programme, then try again\\.";
const char* const kQueued = "An earlier installation is waiting for Windows to restart\\.\n"
                            "Restart Windows, then run the installation programme again\\.";

class LeftOvers : public KitTest {
protected:
    // Shows the message that the folder could not be made, with under it what matches told (a
    // pattern: why, and what to do), takes Enter, ends with exit code 0.
    void ExpectRefused(Process& program, const std::string& staging, const char* what, const char* told = kUntold) {
        HWND dialog = program.WaitWindow("TMessageForm");
        ASSERT_TRUE(dialog) << what;
        const Refusal refusal = SplitRefusal(DialogText(dialog));
        EXPECT_EQ(refusal.first, "Could Not Create " + staging) << what;
        EXPECT_TRUE(std::regex_match(refusal.under, std::regex(told))) << what << ": " << refusal.under;
        Foreground(dialog);
        Key(VK_RETURN);
        EXPECT_EQ(program.ExitCode(), 0) << what;
        EXPECT_FALSE(ProbeStarted()) << what;
    }
};

TEST_F(LeftOvers, AnEarlierRunsFolderIsClearedAwayAndTheKitWrittenIntoANewOne) {
    MakeDir(Staging());
    for (const char* name : kWriteOrder) WriteFileBytes(StagingFile(name), KitFile(name) + std::string(4096, 'X'));
    WriteFileBytes(StagingFile("version.dll"), "planted beside the kit");
    ASSERT_TRUE(SetFileAttributesA(Staging().c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(ListNames(Staging()).size(), 11u);

    Process program(ProbeInstallExe());
    ASSERT_TRUE(program.MainForm());
    EXPECT_TRUE(ListNames(Staging()).empty()) << "cleared at the show";
    EXPECT_FALSE(GetFileAttributesA(Staging().c_str()) & FILE_ATTRIBUTE_HIDDEN) << "a new folder";
    ASSERT_TRUE(StartAndInstall(program));
    std::string record = ProbeRecord();
    ASSERT_FALSE(record.empty());
    WaitProbeExit();
    EXPECT_EQ(ListNames(Staging()), StagedNames()) << "the ten kit files, the kit's temporary folder and nothing else";
    for (const char* name : kWriteOrder) EXPECT_TRUE(SameBytes(ReadFileBytes(StagingFile(name)), KitFile(name))) << name;
    PostMessageA(program.Window("TForm1"), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(Exists(Staging()));
}

TEST_F(LeftOvers, ALeftOverThatCannotBeClearedAwayIsRefusedAndWhatStopsItIsUntouched) {
    // Each under a "SystemRoot" of its own, with a plain file beside what stops the clearing.
    enum Hold { kNone, kFile, kFolderAddFile, kFolderDelete };
    const struct {
        const char* what;
        const char* entry;  // what stays in the left-over
        Hold hold;
        std::function<bool(const std::string& entry, const std::string& outside)> make;
        const char* told = kUntold;  // under the refusal
    } cases[] = {
        {"a sub-folder", "sub", kNone,
         [](const std::string& e, const std::string&) { MakeDir(e); WriteFileBytes(e + "\\inner.txt", "inner"); return IsDir(e); }},
        {"a read-only file", "Setup.ini", kNone,
         [](const std::string& e, const std::string&) {
             WriteFileBytes(e, "read-only", FILE_ATTRIBUTE_READONLY);
             return (GetFileAttributesA(e.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
         }},
        {"a file held open by another process", "_setup.1", kFile,
         [](const std::string& e, const std::string&) { WriteFileBytes(e, "held"); return Exists(e); }, kInUse},
        {"a symbolic link to a file", "_setup.dll", kNone,
         [](const std::string& e, const std::string& o) { return MakeSymbolicLink(e, o + "\\keep.txt"); }},
        {"a symbolic link to a folder", "Disk1.id", kNone,
         [](const std::string& e, const std::string& o) { return MakeSymbolicLink(e, o); }},
        {"a second name of a file", "Setup.exe", kNone,
         [](const std::string& e, const std::string& o) { return MakeHardLink(e, o + "\\keep.txt"); }},
        // Links in the kit's temporary folder: Windows deletes a link itself, never what it leads
        // to; Wine goes through a host's symbolic link whatever it is asked, so there the link
        // is left, and with it the left-over, untouched beyond it.
        {"a symbolic link to a folder in the kit's temporary folder", "Temp", kNone,
         [](const std::string& e, const std::string& o) {
             MakeDir(e);
             WriteFileBytes(e + "\\plain.tmp", "goes");
             return MakeSymbolicLink(e + "\\link", o);
         }},
        {"a symbolic link to a file in the kit's temporary folder", "Temp", kNone,
         [](const std::string& e, const std::string& o) { MakeDir(e); return MakeSymbolicLink(e + "\\link", o + "\\keep.txt"); }},
        {"the folder held open for adding files", "", kFolderAddFile, nullptr, kInUse},
        {"the folder held open for deleting it", "", kFolderDelete, nullptr, kInUse},
    };
    for (const auto& c : cases) {
        const std::string root = MakeDir(base + "\\" + c.what);
        systemRoot.SetString(root);
        const std::string outside = MakeDir(root + "\\outside"), staging = MakeDir(root + "\\QuorvaneTemp");
        WriteFileBytes(outside + "\\keep.txt", "keep");
        WriteFileBytes(staging + "\\plain.txt", "plain");
        const std::string entry = *c.entry ? staging + "\\" + c.entry : "";
        if (c.make) {
            ASSERT_TRUE(c.make(entry, outside)) << c.what;
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        if (c.hold == kFile) held = CreateFileA(entry.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (c.hold == kFolderAddFile || c.hold == kFolderDelete)
            held = CreateFileA(staging.c_str(), c.hold == kFolderDelete ? DELETE : FILE_ADD_FILE, shareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_EQ(held != INVALID_HANDLE_VALUE, c.hold != kNone) << c.what;

        Process program(ProbeInstallExe());
        ExpectRefused(program, staging, c.what, c.told);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_TRUE(IsDir(staging)) << c.what;
        if (*c.entry) {
            EXPECT_EQ(ListNames(staging), std::vector<std::string>{c.entry}) << c.what << ": the plain file went";
        } else {
            EXPECT_EQ(ListNames(staging), std::vector<std::string>{"plain.txt"}) << c.what << ": not even opened";
        }
        EXPECT_EQ(ListNames(outside), std::vector<std::string>{"keep.txt"}) << c.what;
        EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "keep") << c.what;
        if (std::string(c.entry) == "sub") {
            EXPECT_EQ(ReadFileBytes(entry + "\\inner.txt"), "inner") << "nothing below the folder is touched";
        }
        if (std::string(c.entry) == "Temp") {
            EXPECT_EQ(ListNames(entry), std::vector<std::string>{"link"}) << c.what << ": all else went";
        }
    }
}

TEST_F(LeftOvers, TheKitsTemporaryFolderInALeftOverGoesWholeAndNothingOutsideIsTouched) {
    // A run that the end of the session ended leaves the kit's temporary folder as the setup left
    // it: nested folders, a read-only file, a second name of a file elsewhere.
    const std::string outside = MakeDir(base + "\\outside");
    WriteFileBytes(outside + "\\keep.txt", "keep");
    MakeDir(Staging());
    for (const char* name : kWriteOrder) WriteFileBytes(StagingFile(name), KitFile(name));
    const std::string temp = MakeDir(StagingFile("Temp"));
    MakeDir(temp + "\\_ISTMP0.DIR");
    MakeDir(temp + "\\_ISTMP0.DIR\\nested");
    MakeDir(temp + "\\empty");
    WriteFileBytes(temp + "\\_ISTMP0.DIR\\nested\\deep.txt", "deep");
    WriteFileBytes(temp + "\\engine.tmp", "engine", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(GetFileAttributesA((temp + "\\engine.tmp").c_str()) & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(MakeHardLink(temp + "\\_ISTMP0.DIR\\linked.txt", outside + "\\keep.txt"));
    ASSERT_EQ(ReadFileBytes(temp + "\\_ISTMP0.DIR\\nested\\deep.txt"), "deep");

    ExpectClearedAtStart("a temporary folder with nested folders, a read-only file and a second name");
    EXPECT_EQ(ListNames(outside), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "keep") << "the link's target is untouched";
    EXPECT_FALSE(Exists(Staging()));
}

// True when this platform deletes a second name of a read-only file without changing the file
// (the delete that ignores the attribute: Windows 10 from 1809 on, Wine 10); where it lacks that
// delete (Wine 8, older Windows), such a name can only stay.
bool DeletesReadOnlyNamesAsTheyAre(const std::string& dir) {
    const std::string file = dir + "\\file.txt", name = dir + "\\name.txt";
    WriteFileBytes(file, "file", FILE_ATTRIBUTE_READONLY);
    bool deleted = false;
    if (MakeHardLink(name, file)) {
        HANDLE h = CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        using SetInformation = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
        const auto set = reinterpret_cast<SetInformation>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
        ULONG deleteIgnoringReadOnly = 0x1 | 0x10;
        IO_STATUS_BLOCK status;
        deleted = h != INVALID_HANDLE_VALUE && set(h, &status, &deleteIgnoringReadOnly, sizeof deleteIgnoringReadOnly, 64) >= 0;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    deleted = deleted && !Exists(name) && (GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY);
    RemoveTree(dir);
    return deleted;
}

// What the clearing must never change of a file outside: its attributes, size and times.
std::string FileFacts(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return "<missing>";
    return std::to_string(data.dwFileAttributes) + " " + std::to_string(data.nFileSizeLow) + " " +
           std::to_string(data.ftCreationTime.dwLowDateTime) + " " + std::to_string(data.ftLastWriteTime.dwHighDateTime) +
           ":" + std::to_string(data.ftLastWriteTime.dwLowDateTime);
}

TEST_F(LeftOvers, ASecondNameOfAReadOnlyFileOutsideGoesOrStaysButThatFileNeverChanges) {
    // A read-only file outside, last written long ago; a setup (or whoever may) gives it a second
    // name in the kit's temporary folder. The attribute belongs to the file, not to the name.
    const std::string outside = MakeDir(base + "\\outside"), keep = outside + "\\keep.txt";
    WriteFileBytes(keep, "keep this as it is");
    HANDLE h = CreateFileA(keep.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME longAgo = {0x2A4F8000, 0x01D4A5B0};  // 2018
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &longAgo));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesA(keep.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string facts = FileFacts(keep);
    ASSERT_NE(GetFileAttributesA(keep.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << facts;
    const bool goes = DeletesReadOnlyNamesAsTheyAre(MakeDir(base + "\\probe"));
    std::printf("[ platform ] a read-only file's second name %s\n", goes ? "is deleted as it is" : "cannot be deleted as it is");
    const std::string linked = StagingFile("Temp") + "\\linked.txt";

    // At the close.
    {
        Process program(ProbeInstallExe());
        HWND form = StartAndInstall(program);
        ASSERT_TRUE(form);
        ASSERT_FALSE(ProbeRecord().empty());
        WaitProbeExit();
        ASSERT_TRUE(MakeHardLink(linked, keep));
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
    }
    EXPECT_EQ(FileFacts(keep), facts) << "the file outside changed at the close";
    EXPECT_EQ(ReadFileBytes(keep), "keep this as it is");
    if (goes) {
        EXPECT_FALSE(Exists(Staging())) << "the second name stayed";
    } else {
        // As a file held open stays: the name, and with it the folders above it, still private.
        EXPECT_EQ(ListNames(StagingFile("Temp")), std::vector<std::string>{"linked.txt"});
    }

    // In a left-over, at the next start: the same name, left by a run that the end of the
    // session ended (or by the close above, where it had to stay).
    DeleteFileA(log.c_str());
    if (goes) {
        MakeDir(Staging());
        MakeDir(StagingFile("Temp"));
        ASSERT_TRUE(MakeHardLink(linked, keep));
    }
    ASSERT_TRUE(Exists(linked));
    if (goes) {
        ExpectClearedAtStart("a left-over with a second name of a read-only file");
    } else {
        Process program(ProbeInstallExe());
        ExpectRefused(program, Staging(), "a left-over with a name that cannot be deleted as it is");
        EXPECT_TRUE(Exists(linked));
    }
    EXPECT_EQ(FileFacts(keep), facts) << "the file outside changed when the left-over was cleared";
    SetFileAttributesA(keep.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(LeftOvers, WhatTheKitQueuedForTheNextRestartOrLogonStaysWithItsFoldersUntilThen) {
    // The probe queues a rename of a file of its TEMP for the next restart, and a command for the
    // next administrator's logon (written with short names), and leaves other files there too.
    RegistryValue renames(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                          "PendingFileRenameOperations");
    RegistryValue runOnce(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "QuorvaneProbe");
    renames.Remove();
    runOnce.Remove();
    SetProbe("LeaveInTemp", "1");
    SetProbe("Queue", "1");
    const std::string temp = StagingFile("Temp");
    {
        Process program(ProbeInstallExe());
        HWND form = StartAndInstall(program);
        ASSERT_TRUE(form);
        const std::string record = ProbeRecord();
        ASSERT_NE(record.find("queued=yes\r\n"), std::string::npos) << "the fixture: the probe queued its work\n" << record;
        WaitProbeExit();
        char queued[4096] = "";
        DWORD size = sizeof queued;
        ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                               "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, queued, &size),
                  ERROR_SUCCESS) << "the fixture: a rename queued";
        ASSERT_NE(Lower(std::string(queued)).find(Lower(temp + "\\pending.dll")), std::string::npos) << queued;
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
    }
    // Both named files stay, and the folders above them; everything else went.
    EXPECT_EQ(ListNames(Staging()), std::vector<std::string>{"Temp"});
    EXPECT_EQ(ListNames(temp), (std::vector<std::string>{"_ISTMP1.DIR", "pending.dll"}));
    EXPECT_EQ(ListNames(temp + "\\_ISTMP1.DIR"), std::vector<std::string>{"resume.exe"});

    // Another start before the restart finds them there still, and leaves them: the left-over
    // cannot be cleared away yet.
    DeleteFileA(log.c_str());
    {
        Process program(ProbeInstallExe());
        ExpectRefused(program, Staging(), "before the restart", kQueued);
    }
    EXPECT_EQ(ListNames(temp + "\\_ISTMP1.DIR"), std::vector<std::string>{"resume.exe"});
    EXPECT_TRUE(Exists(temp + "\\pending.dll"));

    // After it (the system has done the work), the program's own left-over is cleared as usual.
    renames.Remove();
    runOnce.Remove();
    ExpectClearedAtStart("after the restart");
    EXPECT_FALSE(Exists(Staging()));
}

TEST_F(LeftOvers, WhileTheWindowIsUpNoOtherProgramCanRemoveRenameOrOpenTheFolderToChangeIt) {
    Process program(ProbeInstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(IsDir(Staging()));
    EXPECT_FALSE(RemoveDirectoryA(Staging().c_str()));
    EXPECT_FALSE(MoveFileA(Staging().c_str(), (Staging() + "Renamed").c_str()));
    EXPECT_FALSE(MoveFileExA(Staging().c_str(), (base + "\\Renamed").c_str(), MOVEFILE_REPLACE_EXISTING));
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (DWORD access : {static_cast<DWORD>(DELETE), static_cast<DWORD>(FILE_ADD_FILE), static_cast<DWORD>(FILE_ADD_SUBDIRECTORY)}) {
        HANDLE h = CreateFileA(Staging().c_str(), access, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << std::hex << access;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << std::hex << access;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    EXPECT_FALSE(Exists(Staging() + "Renamed"));
    EXPECT_FALSE(Exists(base + "\\Renamed"));

    // Install writes into it and starts the kit from it.
    ASSERT_TRUE(StartAndInstall(program));
    std::string record = ProbeRecord();
    ASSERT_FALSE(record.empty());
    EXPECT_NE(record.find("cwd=" + Staging() + "\r\n"), std::string::npos) << record;
    WaitProbeExit();
    EXPECT_EQ(ListNames(Staging()), StagedNames());
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(Exists(Staging()));
}

}  // namespace
}  // namespace driver
