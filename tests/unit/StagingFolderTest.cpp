// The staging folder's handlers on real folders: creation, listing and clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "mainUnit.h"
#include "safety/ProgramsHolding.h"
#include "safety/QueuedWork.h"
#include "support/Driver.h"
#include "support/InProcess.h"
#include "unit/StagingFixture.h"

namespace {

using driver::Exists;
using driver::IsDir;
using driver::ListNames;
using driver::MakeDir;
using driver::WriteFileBytes;

using StagingFolder = StagingFolderTest;

// Puts the entries in a fixed order, so that a comparison does not depend on the order in which
// the folder was read.
std::vector<std::string> Sorted(const forms::TStringList& list) {
    std::vector<std::string> v(list.begin(), list.end());
    std::sort(v.begin(), v.end());
    return v;
}

// Covers three shows: with no folder there, with the folder that this window already holds, and
// with a left-over that it does not hold. Only the last may clear anything. The close between them
// ends the hold on the first folder, so that the one made by hand afterwards counts as a
// left-over.
TEST_F(StagingFolder, ShowMakesTheFolderAnewAndClearsALeftOverAwayFirst) {
    // Has to stand before the first show, so that a refusal's box is collected here and can be
    // counted at the end.
    inprocess::BoxCatcher boxes;
    EXPECT_FALSE(form.FormShow(&form));
    EXPECT_TRUE(IsDir(staging));
    WriteFileBytes(staging + "\\Setup.ini", "written since");
    EXPECT_FALSE(form.FormShow(&form));  // shown again: the folder that it holds stays as it is
    EXPECT_EQ(ListNames(staging), std::vector<std::string>{"Setup.ini"});
    forms::TCloseAction action = forms::caHide;
    EXPECT_FALSE(form.FormClose(&form, action));
    ASSERT_FALSE(Exists(staging));
    // A left-over of an earlier run, with files of its own: gone before the new folder is made
    // (the left-over's own mark, the hidden attribute, goes with it).
    MakeDir(staging);
    // Tells a folder made again from one that was merely emptied: the attribute would survive
    // emptying, and the check after the show would fail.
    ASSERT_TRUE(SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(GetFileAttributesA(staging.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    WriteFileBytes(staging + "\\Setup.exe", "an earlier run's");
    // Hidden and system files have to go as well; one left behind would keep the old folder from
    // being removed.
    WriteFileBytes(staging + "\\hidden.dll", "planted", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_FALSE(form.FormShow(&form));
    EXPECT_TRUE(IsDir(staging));
    EXPECT_FALSE(GetFileAttributesA(staging.c_str()) & FILE_ATTRIBUTE_HIDDEN) << "made anew";
    EXPECT_TRUE(ListNames(staging).empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(form.FormClose(&form, action));
    EXPECT_FALSE(Exists(staging));
}

// The Restart Manager's list of the programs that hold files, which only Windows fills: the names
// given, for the files registered; none where no file was.
std::vector<std::wstring> holding;
std::size_t registered = 0;
DWORD WINAPI StartSession(DWORD* session, DWORD, WCHAR* key) {
    *session = 7;
    // The caller gets a terminated, empty key.
    key[0] = 0;
    return ERROR_SUCCESS;
}
// Keeps only the number of files; the paths themselves are not checked.
DWORD WINAPI Register(DWORD, UINT files, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*) {
    registered = files;
    return ERROR_SUCCESS;
}
// Follows the contract of RmGetList: needed receives the full number, count holds the caller's
// room on entry and the number filled in on return.
DWORD WINAPI List(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO* found, LPDWORD reasons) {
    // With nothing registered the answer is an empty list, whatever names the case gives, so a
    // caller that skips the registration is not told any.
    const std::size_t n = registered ? holding.size() : 0;
    *needed = static_cast<UINT>(n);
    *reasons = 0;
    // Too little room: nothing is written to found, and the caller learns the number from needed.
    // With five names and room for four, for example, needed is 5.
    if (n > *count) return ERROR_MORE_DATA;
    // The length given to lstrcpynW includes the closing null, and strAppName has room for exactly
    // that many characters.
    for (std::size_t i = 0; i < n; ++i) lstrcpynW(found[i].strAppName, holding[i].c_str(), CCH_RM_MAX_APP_NAME + 1);
    *count = static_cast<UINT>(n);
    return ERROR_SUCCESS;
}
DWORD WINAPI EndSession(DWORD) { return ERROR_SUCCESS; }

TEST_F(StagingFolder, ALeftOverThatCannotBeClearedAwayIsRefusedAndWhatStaysIsUntouched) {
    const char* const close = ".\nClose that programme, then try again.";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, DWORD>> files;  // name, attributes
        const char* folder;                                // a sub-folder, or null
        bool holdFirst;                                    // the first file held open elsewhere
        std::vector<std::string> left;
        bool folderInUse;                 // open as a running program's working folder (no deleting shared)
        std::vector<std::wstring> names;  // the programs that the platform names as holding its files
        std::string told;                 // under the refusal: why, and what to do
    } cases[] = {
        {"a sub-folder", {{"a.txt", 0}, {"sub\\inner.txt", 0}}, "sub", false, {"sub"}, false, {}, ""},
        {"a read-only file", {{"Setup.ini", FILE_ATTRIBUTE_READONLY}, {"b.txt", 0}}, nullptr, false, {"Setup.ini"}, false,
         {}, ""},
        {"a file held open, where the platform names no program", {{"_setup.1", 0}, {"c.txt", 0}}, nullptr, true,
         {"_setup.1"}, false, {}, std::string("It is in use by another programme") + close},
        {"a file held open by two programs", {{"_setup.1", 0}, {"c.txt", 0}}, nullptr, true, {"_setup.1"}, false,
         {L"Notepad", L"Setup"}, std::string("It is in use by Notepad, Setup") + close},
        {"the folder in use", {{"Setup.exe", 0}, {"_setup.1", 0}, {"d.txt", 0}}, nullptr, false,
         {"Setup.exe", "_setup.1", "d.txt"}, true, {}, std::string("It is in use by another programme") + close},
        {"the folder in use by a named program", {{"Setup.exe", 0}, {"_setup.1", 0}}, nullptr, false,
         {"Setup.exe", "_setup.1"}, true, {L"Setup"}, std::string("It is in use by Setup") + close},
        {"a file held open by more programs than a message names", {{"_setup.1", 0}}, nullptr, true, {"_setup.1"},
         false, {L"A", L"B", L"C", L"D", L"E"}, std::string("It is in use by another programme") + close},
    };
    const safety::TRestartManagerCalls real = safety::RestartManagerCalls;
    safety::RestartManagerCalls = {StartSession, Register, List, EndSession};
    for (const auto& c : cases) {
        holding = c.names;
        MakeDir(staging);
        if (c.folder) MakeDir(staging + "\\" + c.folder);
        for (const auto& f : c.files) WriteFileBytes(staging + "\\" + f.first, "data", f.second ? f.second : FILE_ATTRIBUTE_NORMAL);
        HANDLE held = c.holdFirst ? CreateFileA((staging + "\\" + c.files[0].first).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr)
                                  : INVALID_HANDLE_VALUE;
        ASSERT_EQ(held != INVALID_HANDLE_VALUE, c.holdFirst) << c.what;
        if (c.folderInUse)
            held = CreateFileA(staging.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_EQ(held != INVALID_HANDLE_VALUE, c.holdFirst || c.folderInUse) << c.what;
        inprocess::BoxCatcher boxes;
        EXPECT_FALSE(form.FormShow(&form));
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
        const driver::Refusal refusal = driver::SplitRefusal(boxes.Boxes()[0].text);
        EXPECT_EQ(refusal.first, "Could Not Create " + staging) << c.what;
        EXPECT_EQ(refusal.under, c.told) << c.what;
        forms::TCloseAction action = forms::caHide;
        EXPECT_FALSE(form.FormClose(&form, action));  // nothing was made: nothing more is cleared
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(ListNames(staging), c.left) << c.what;
        for (const std::string& name : c.left) {
            const std::string file = IsDir(staging + "\\" + name) ? staging + "\\" + name + "\\inner.txt" : staging + "\\" + name;
            EXPECT_EQ(driver::ReadFileBytes(file), "data") << c.what << ": " << name;
        }
        driver::RemoveTree(staging);
    }
    safety::RestartManagerCalls = real;
}

// The list shows a folder as its name in brackets, so a file can look exactly like one. Dropping
// "." and ".." must therefore go by the real entries and not by the bracketed text.
TEST_F(StagingFolder, ListsEveryEntryBracketingFoldersAndDropsOnlyDotAndDotDot) {
    MakeDir(staging);
    WriteFileBytes(staging + "\\a.txt", "a");
    WriteFileBytes(staging + "\\hidden.sys", "h", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    WriteFileBytes(staging + "\\[x]", "x");
    // Looks like the parent folder's entry once that is bracketed, but it is a file and has to be
    // listed.
    WriteFileBytes(staging + "\\[..]", "dots");
    // Listed as "[x]", the same text as the file above, which is why the expected list holds that
    // text twice.
    MakeDir(staging + "\\x");
    forms::TStringList list;
    // Has to be gone after the call: the list is replaced, not added to.
    list.Add("stale entry");
    form.ListDirectory(staging, list);  // no trailing backslash
    EXPECT_EQ(Sorted(list), (std::vector<std::string>{"[..]", "[x]", "[x]", "a.txt", "hidden.sys"}));
    form.ListDirectory(staging + "\\", list);  // with one: the same
    // Still 5 and not 10, since the second call starts the list afresh too.
    EXPECT_EQ(list.Count(), 5);
    // A folder that does not exist empties the list and is no error.
    form.ListDirectory(base + "\\Missing", list);
    EXPECT_EQ(list.Count(), 0);
}

struct CleanupCase {
    const char* what;
    std::vector<std::pair<std::string, DWORD>> files;  // name, attributes
    // Made before the files, so that a file may lie in one of them.
    std::vector<std::string> folders;
    std::vector<std::string> left;                     // what stays; empty: the folder is gone
};

// The close deletes the files directly in the folder, hidden and system ones included, but no
// read-only file and no sub-folder. Then the folder itself goes if nothing is left in it. One file
// that stays does not stop the others: Setup.ins goes although the read-only Setup.ini stays.
TEST_F(StagingFolder, CloseDeletesWhatItMayAndRemovesTheFolderOnlyWhenEmpty) {
    // In the case of "[x]" beside a folder x, both have the same text in a listing; the file must
    // go and the folder stay, even though the folder is empty.
    const CleanupCase cases[] = {
        {"empty", {}, {}, {}},
        {"plain, hidden and system files", {{"_setup.1", 0}, {"h", FILE_ATTRIBUTE_HIDDEN}, {"s", FILE_ATTRIBUTE_SYSTEM}}, {}, {}},
        {"a read-only file stays", {{"Setup.ini", FILE_ATTRIBUTE_READONLY}, {"Setup.ins", 0}}, {}, {"Setup.ini"}},
        {"a sub-folder stays, and what is in it", {{"f", 0}, {"sub\\inner.txt", 0}}, {"sub"}, {"sub"}},
        {"a file [x] beside a folder x", {{"[x]", 0}}, {"x"}, {"x"}},
        {"a file named [..]", {{"[..]", 0}}, {}, {}},
    };
    for (const auto& c : cases) {
        // Needed in each round, because a close clears only a folder that the window's own show
        // made.
        EXPECT_FALSE(form.FormShow(&form));  // makes it; the entries come while the window is up
        for (const auto& d : c.folders) MakeDir(staging + "\\" + d);
        for (const auto& f : c.files) WriteFileBytes(staging + "\\" + f.first, "data", f.second ? f.second : FILE_ATTRIBUTE_NORMAL);
        forms::TCloseAction action = forms::caHide;
        EXPECT_FALSE(form.FormClose(&form, action));
        // The close leaves the action as it was given, also when something stays in the folder.
        EXPECT_EQ(action, forms::caHide) << c.what;
        if (c.left.empty()) {
            EXPECT_FALSE(Exists(staging)) << c.what;
        } else {
            EXPECT_EQ(ListNames(staging), c.left) << c.what;
        }
        // Only the case with "sub" gets here; the file in it has to be there still, not just the
        // sub-folder.
        if (IsDir(staging + "\\sub")) {
            EXPECT_TRUE(Exists(staging + "\\sub\\inner.txt")) << "nothing is emptied below the folder";
        }
        // Removes what the case was meant to leave, or the next show would find a left-over and
        // could be refused.
        driver::RemoveTree(staging);
    }
}

// A file that another program holds a while (a scanner reading it, sharing reading alone) is
// waited for, and goes with the rest once it is let go.
TEST_F(StagingFolder, CloseWaitsForAFileThatAnotherProgramHoldsAWhile) {
    EXPECT_FALSE(form.FormShow(&form));
    WriteFileBytes(staging + "\\_setup.1", "held");
    WriteFileBytes(staging + "\\Setup.ini", "free");
    HANDLE held = CreateFileA((staging + "\\_setup.1").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ULONGLONG start = GetTickCount64();
    std::thread letGo([held] {
        Sleep(1500);
        CloseHandle(held);
    });
    forms::TCloseAction action = forms::caHide;
    EXPECT_FALSE(form.FormClose(&form, action));
    const ULONGLONG waited = GetTickCount64() - start;
    letGo.join();
    EXPECT_FALSE(Exists(staging));
    EXPECT_GE(waited, 1500u);
    EXPECT_LT(waited, 10000u) << "once it was let go, within the next pause";
}

// A held file that queued work keeps stays whatever holds it: the close does not wait for it.
TEST_F(StagingFolder, CloseDoesNotWaitForAHeldFileThatQueuedWorkKeeps) {
    driver::RegistryValue renames(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                                  "PendingFileRenameOperations");
    EXPECT_FALSE(form.FormShow(&form));
    const std::wstring list = L"\\??\\" + std::wstring(staging.begin(), staging.end()) + L"\\Setup.dll" + L'\0' +
                              L"\\??\\C:\\Windows\\Setup.dll" + L'\0' + L'\0';
    renames.SetBytes(REG_MULTI_SZ, list.data(), static_cast<DWORD>(list.size() * sizeof(WCHAR)));
    WriteFileBytes(staging + "\\Setup.dll", "queued");
    WriteFileBytes(staging + "\\Setup.ini", "free");
    HANDLE held = CreateFileA((staging + "\\Setup.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ULONGLONG start = GetTickCount64();
    forms::TCloseAction action = forms::caHide;
    EXPECT_FALSE(form.FormClose(&form, action));
    const ULONGLONG took = GetTickCount64() - start;
    CloseHandle(held);
    EXPECT_LT(took, 1000u) << "waited for what stays anyway";
    EXPECT_EQ(ListNames(staging), std::vector<std::string>{"Setup.dll"});
    driver::RemoveTree(staging);
}

// The window clears a folder only after a show of its own has made it. Two ways of not having made
// one are tried: no show at all, and a show that was refused.
TEST_F(StagingFolder, CloseClearsOnlyTheFolderThatTheShowMade) {
    // Never shown: a folder left by an earlier run is not this window's to clear.
    forms::TCloseAction action = forms::caHide;
    MakeDir(staging);
    WriteFileBytes(staging + "\\left.txt", "from an earlier run");
    EXPECT_FALSE(form.FormClose(&form, action));
    EXPECT_EQ(ListNames(staging), (std::vector<std::string>{"left.txt"}));
    // Refused at the show (a plain file in the folder's place): nothing is made, nothing cleared.
    driver::RemoveTree(staging);
    // A folder cannot be made under a name that a file already has, so the show must refuse, and
    // the file has to keep its content.
    WriteFileBytes(staging, "a file, not a folder");
    inprocess::BoxCatcher boxes;
    EXPECT_FALSE(form.FormShow(&form));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // Follows a refused show, so the window still holds nothing and must not delete the file at
    // the folder's path.
    EXPECT_FALSE(form.FormClose(&form, action));
    EXPECT_EQ(driver::ReadFileBytes(staging), "a file, not a folder");
}

// A list of texts as the registry keeps one (REG_MULTI_SZ): each ended by a null, and one more.
std::vector<BYTE> WideList(const std::vector<std::string>& texts) {
    std::wstring list;
    // Widens character by character, which is right for the plain ASCII texts used here. A list of
    // just "ab" becomes a, b and two nulls, 8 bytes in all. An empty text adds a null of its own;
    // after the source of a pending rename it stands for no new name, which Windows takes as a
    // deletion.
    for (const std::string& text : texts) list += std::wstring(text.begin(), text.end()) + L'\0';
    list += L'\0';
    const BYTE* bytes = reinterpret_cast<const BYTE*>(list.data());
    return std::vector<BYTE>(bytes, bytes + list.size() * sizeof(WCHAR));
}

// Queued work is what a setup needs after the next restart or logon. A value that the program
// cannot read may name anything in the folder: the close keeps the folder whole, as if it named
// it, and the first start after the value is gone (the restart) clears it. A value that is not
// there names nothing.
TEST_F(StagingFolder, QueuedWorkThatCannotBeReadKeepsTheFolderAsIfItNamedEverything) {
    const char* const sessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
    const char* const runOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    // Three bytes: one whole UTF-16 character and the first half of another.
    const std::vector<BYTE> halfACharacter = {'\\', 0, 'x'};
    const std::vector<BYTE> number = {1, 0, 0, 0};
    // Names only a file elsewhere, so if it were read it would keep nothing. That leaves its size
    // as the one reason for the folder to stay.
    std::vector<BYTE> tooLarge = WideList({"\\??\\C:\\elsewhere\\a.dll", ""});
    // The bytes added are zeros, which takes the value two bytes past the largest that is read.
    tooLarge.resize(safety::TQueuedWork::kLargestValue + 2);
    // Several commands and renames plainly mean one file, left.tmp for example, and still expect
    // Setup.ini to stay too: a path that cannot be followed with certainty counts as naming
    // everything. The name of 300 letters is by itself longer than the 260 characters of MAX_PATH.
    const struct {
        const char* what;
        const char* key;
        const char* name;
        DWORD type;  // REG_NONE: no value
        std::vector<BYTE> data;
        // True: the whole folder outlives the close. False: nothing of it does.
        bool kept;
    } cases[] = {
        {"nothing queued", sessionManager, "PendingFileRenameOperations", REG_NONE, {}, false},
        {"a rename of a file elsewhere", sessionManager, "PendingFileRenameOperations", REG_MULTI_SZ,
         WideList({"\\??\\C:\\elsewhere\\a.dll", ""}), false},
        {"renames written as one text", sessionManager, "PendingFileRenameOperations", REG_SZ,
         WideList({"\\??\\C:\\elsewhere\\a.dll"}), true},
        {"renames written as bytes", sessionManager, "PendingFileRenameOperations", REG_BINARY, number, true},
        {"renames ending in half a character", sessionManager, "PendingFileRenameOperations", REG_MULTI_SZ,
         halfACharacter, true},
        {"renames too large to take in", sessionManager, "PendingFileRenameOperations", REG_MULTI_SZ, tooLarge, true},
        {"the second list of renames as a number", sessionManager, "PendingFileRenameOperations2", REG_DWORD, number, true},
        {"a rename too long to compare, in the folder", sessionManager, "PendingFileRenameOperations", REG_MULTI_SZ,
         WideList({"\\??\\" + staging + "\\Temp\\" + std::string(300, 'x'), ""}), true},
        {"a logon command as a number", runOnce, "QuorvaneTest", REG_DWORD, number, true},
        {"a rename through \"..\" into the folder", sessionManager, "PendingFileRenameOperations", REG_MULTI_SZ,
         WideList({"\\??\\" + staging + "\\..\\QuorvaneTemp\\Temp\\left.tmp", ""}), true},
        {"a command with an empty name in its path", runOnce, "QuorvaneTest", REG_SZ,
         WideList({staging + "\\\\Temp\\left.tmp"}), true},
        // Commands whose path in the folder has no certain end.
        {"an unquoted path that may go on past a blank", runOnce, "QuorvaneTest", REG_SZ,
         WideList({staging + "\\Temp\\resume.exe /resume"}), true},
        {"an unquoted path that may go on past a comma", runOnce, "QuorvaneTest", REG_SZ,
         WideList({"rundll32.exe " + staging + "\\Temp\\helper.dll,Install"}), true},
        {"a quote never closed", runOnce, "QuorvaneTest", REG_SZ, WideList({"\"" + staging + "\\Temp\\My Setup.exe /q"}),
         true},
        {"a program without its extension", runOnce, "QuorvaneTest", REG_SZ, WideList({"\"" + staging + "\\Temp\\setup\" /q"}),
         true},
        {"files named by a wildcard", runOnce, "QuorvaneTest", REG_SZ, WideList({"cmd.exe /c del " + staging + "\\Temp\\left.tm?"}),
         true},
        {"a variable that only this process's environment gives, before the folder's name", runOnce, "QuorvaneTest",
         REG_EXPAND_SZ, WideList({"\"%QuorvaneTestOwn%\\QuorvaneTemp\\Temp\\left.tmp\""}), true},
    };
    // This process's environment is its user's: no command is read through it.
    ASSERT_TRUE(SetEnvironmentVariableA("QuorvaneTestOwn", base.c_str()));
    for (const auto& c : cases) {
        // The value is in place before the show and the close, both of which depend on it.
        driver::RegistryValue value(HKEY_LOCAL_MACHINE, c.key, c.name);
        if (c.type == REG_NONE)
            value.Remove();
        else
            value.SetBytes(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        inprocess::BoxCatcher boxes;
        // Succeeds even with work queued, as no left-over is there yet; queued work makes a show
        // refuse only when a folder already stands in its place.
        EXPECT_FALSE(form.FormShow(&form)) << c.what;
        ASSERT_TRUE(IsDir(staging)) << c.what;
        // Filled after the show, since a show starts from an empty folder.
        MakeDir(staging + "\\Temp");
        WriteFileBytes(staging + "\\Temp\\left.tmp", "the setup's");
        WriteFileBytes(staging + "\\Setup.ini", "the kit's");
        forms::TCloseAction action = forms::caHide;
        EXPECT_FALSE(form.FormClose(&form, action)) << c.what;
        // Keeping the folder is no error and shows nothing; the user is told only at the next
        // start.
        EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
        if (c.kept) {
            EXPECT_EQ(ListNames(staging), (std::vector<std::string>{"Setup.ini", "Temp"})) << c.what;
            EXPECT_EQ(driver::ReadFileBytes(staging + "\\Temp\\left.tmp"), "the setup's") << c.what;
            // A start before the restart is refused, and told that a restart is all it takes.
            EXPECT_FALSE(form.FormShow(&form)) << c.what;
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
            EXPECT_EQ(boxes.Boxes()[0].text, "Could Not Create " + staging +
                                                 "\nAn earlier installation is waiting for Windows to restart."
                                                 "\nRestart Windows, then run the installation programme again.")
                << c.what;
            // The refused show made nothing, so this close must leave the earlier folder alone
            // even though the same window made it once.
            EXPECT_FALSE(form.FormClose(&form, action)) << c.what;
            EXPECT_EQ(driver::ReadFileBytes(staging + "\\Temp\\left.tmp"), "the setup's") << c.what;
            // The value gone, as after the restart: the next start clears the left-over.
            value.Remove();
            EXPECT_FALSE(form.FormShow(&form)) << c.what;
            // The catcher still holds the refusal from before, so a count of 1 means that this
            // show added none.
            EXPECT_EQ(boxes.Boxes().size(), 1u) << c.what << ": no second box";
            EXPECT_TRUE(ListNames(staging).empty()) << c.what << ": made anew";
            EXPECT_FALSE(form.FormClose(&form, action)) << c.what;
        }
        // Holds for both kinds of case: without unreadable work the first close removed the
        // folder, otherwise the last one did, once the value was gone.
        EXPECT_FALSE(Exists(staging)) << c.what;
        driver::RemoveTree(staging);
    }
    // A null value takes the variable out of this process again.
    SetEnvironmentVariableA("QuorvaneTestOwn", nullptr);
}

// What queued work names stays, with everything in it and the folders above it, and everything
// beside it goes: a file of a command however its path is written, the source of a folder's
// rename, in every key where a setup queues its work.
TEST_F(StagingFolder, QueuedWorkKeepsWhatItNamesWholeAndNothingBesideIt) {
    const char* const sessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
    const std::string runOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    // The 32-bit programs' branch is written out by its path, so it is a key of its own beside the
    // plain one.
    const std::string runOnceEx = runOnce + "Ex", runOnceEx32 = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
    const std::string temp = staging + "\\Temp";
    // A variable of the machine's own that leads to the folder, as %SystemRoot% leads to Install's.
    driver::RegistryValue variable(HKEY_LOCAL_MACHINE, std::string(sessionManager) + "\\Environment", "QuorvaneTestBase");
    // Makes "%QuorvaneTestBase%\\QuorvaneTemp" lead to the staging folder. It is set in the
    // machine's environment key and not in this process, so it can be resolved only by reading the
    // registry. It stays for the whole test, as it is declared outside the loop.
    variable.SetString(base);
    const struct {
        const char* what;
        HKEY root;
        std::string key;
        const char* name;
        DWORD type;
        // For a rename, the source and then the new name; an empty second text means that the
        // source is to be deleted.
        std::vector<std::string> texts;  // a list's, or the one text
        // An empty list means that the command leads nowhere into the folder, so nothing is
        // protected and the close removes it all.
        std::vector<std::string> left;   // in Temp; none: the folder is gone
    } cases[] = {
        {"a quoted program with a blank in its path", HKEY_LOCAL_MACHINE, runOnce, "QuorvaneTest", REG_SZ,
         {"\"" + temp + "\\My Setup.exe\" /q"}, {"My Setup.exe"}},
        {"a whole command in quotes", HKEY_LOCAL_MACHINE, runOnce, "QuorvaneTest", REG_SZ,
         {"cmd.exe /c \"" + temp + "\\resume.exe /resume\""}, {"resume.exe"}},
        {"a command through a variable of the machine's", HKEY_LOCAL_MACHINE, runOnce, "QuorvaneTest", REG_EXPAND_SZ,
         {"\"%QuorvaneTestBase%\\QuorvaneTemp\\Temp\\My Setup.exe\" /q"}, {"My Setup.exe"}},
        {"a variable that the machine does not give, in a command that cannot lead into the folder", HKEY_LOCAL_MACHINE,
         runOnce, "QuorvaneTest", REG_EXPAND_SZ, {"%USERPROFILE%\\resume.exe /q"}, {}},
        {"the rename of a folder", HKEY_LOCAL_MACHINE, sessionManager, "PendingFileRenameOperations", REG_MULTI_SZ,
         {"\\??\\" + temp + "\\sub", "\\??\\C:\\elsewhere\\sub"}, {"sub"}},
        {"the deletion of an empty folder", HKEY_LOCAL_MACHINE, sessionManager, "PendingFileRenameOperations",
         REG_MULTI_SZ, {"\\??\\" + temp + "\\empty", ""}, {"empty"}},
        {"this user's own logon command", HKEY_CURRENT_USER, runOnce, "QuorvaneTest", REG_SZ, {temp + "\\resume.exe"},
         {"resume.exe"}},
        {"a library's function in a section of RunOnceEx", HKEY_LOCAL_MACHINE, runOnceEx + "\\QuorvaneTest", "1", REG_SZ,
         {temp + "\\helper.dll|Install|"}, {"helper.dll"}},
        {"a program in a section of the 32-bit programs' RunOnceEx", HKEY_LOCAL_MACHINE, runOnceEx32 + "\\QuorvaneTest",
         "1", REG_SZ, {"||\"" + temp + "\\My Setup.exe\""}, {"My Setup.exe"}},
        {"a library that a section of this user's RunOnceEx depends on", HKEY_CURRENT_USER,
         runOnceEx + "\\QuorvaneTest\\Depend", "1", REG_SZ, {temp + "\\helper.dll"}, {"helper.dll"}},
    };
    for (const auto& c : cases) {
        driver::RegistryValue value(c.root, c.key, c.name);
        // One layout serves both kinds: a single text merely gets a second closing null, after the
        // one that ends it.
        const std::vector<BYTE> data = WideList(c.texts);
        value.SetBytes(c.type, data.data(), static_cast<DWORD>(data.size()));
        EXPECT_FALSE(form.FormShow(&form)) << c.what;
        // Parents come first. Temp is cleared with the folders in it, unlike a sub-folder of
        // another name, which the plain close leaves: where nothing is named, "Temp\\sub\\deeper"
        // has to go too.
        for (const char* folder : {"\\Temp", "\\Temp\\sub", "\\Temp\\sub\\deeper", "\\Temp\\empty"}) MakeDir(staging + folder);
        for (const char* file : {"\\Setup.ini", "\\Temp\\My Setup.exe", "\\Temp\\resume.exe", "\\Temp\\helper.dll",
                                 "\\Temp\\left.tmp", "\\Temp\\sub\\inner.txt", "\\Temp\\sub\\deeper\\deep.txt"})
            WriteFileBytes(staging + file, "the setup's");
        forms::TCloseAction action = forms::caHide;
        EXPECT_FALSE(form.FormClose(&form, action)) << c.what;
        EXPECT_EQ(Exists(staging), !c.left.empty()) << c.what;
        if (!c.left.empty()) {
            // Setup.ini beside Temp is not named and must be gone, while Temp stays because it
            // leads to what is named.
            EXPECT_EQ(ListNames(staging), std::vector<std::string>{"Temp"}) << c.what;
            EXPECT_EQ(ListNames(temp), c.left) << c.what;
        }
        // Only the folder's rename keeps "sub", and then with its whole content, though the value
        // gives just the folder's own path.
        if (IsDir(temp + "\\sub")) {
            EXPECT_EQ(ListNames(temp + "\\sub"), (std::vector<std::string>{"deeper", "inner.txt"})) << c.what;
            EXPECT_EQ(ListNames(temp + "\\sub\\deeper"), std::vector<std::string>{"deep.txt"}) << c.what;
        }
        // Named with everything below it, and nothing beside it that begins with its name.
        const safety::TQueuedWork queued(staging);
        for (const std::string& name : c.left) {
            // Names takes a path relative to the staging folder, such as "Temp\\My Setup.exe",
            // with its length.
            const std::wstring named = L"Temp\\" + std::wstring(name.begin(), name.end());
            // For "sub" these are "Temp\\sub\\below", which is covered, and "Temp\\subx", which is
            // not: a match has to end at a backslash or at the end of the path, not just share its
            // first letters.
            for (const auto& entry : {std::make_pair(named + L"\\below", true), std::make_pair(named + L"x", false)})
                EXPECT_EQ(queued.Names(entry.first.c_str(), static_cast<int>(entry.first.size())), entry.second)
                    << c.what << ": " << name;
        }
        driver::RemoveTree(staging);
    }
    // The RunOnceEx cases put their values in keys of their own, one with a Depend key below it.
    // The whole QuorvaneTest branch goes here, under both roots; where a root has none, the call's
    // failure does not matter. RunOnceEx itself is left in place.
    for (const std::string& section : {runOnceEx, runOnceEx32}) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (section + "\\QuorvaneTest").c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, (section + "\\QuorvaneTest").c_str());
    }
}

}  // namespace
