// What the close cannot remove because another program still holds it goes at the next restart:
// queued with the system, listed in the folder, removed by the restart (wineboot -r, as Wine
// starts a Windows anew), or cleared by a later start that comes first, which then forgets its own
// queued removals and nothing that another setup queued.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "mainUnit.h"
#include "safety/PrivateFolder.h"
#include "safety/RestartRemoval.h"
#include "support/Driver.h"
#include "support/InProcess.h"
#include "unit/StagingFixture.h"

namespace {

using driver::Exists;
using driver::ListNames;
using driver::MakeDir;
using driver::WriteFileBytes;

using RestartRemoval = StagingFolderTest;

const char* const kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The session manager's list of renames, as texts (a removal's target is an empty one).
std::vector<std::string> Pending(const char* name = "PendingFileRenameOperations") {
    WCHAR list[8192];
    DWORD size = sizeof list;
    std::vector<std::string> texts;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, Wide(kSessionManager).c_str(), Wide(name).c_str(), RRF_RT_REG_MULTI_SZ,
                     nullptr, list, &size) != ERROR_SUCCESS)
        return texts;
    // Source and target by turns, up to an empty source.
    for (std::size_t at = 0; at < size / sizeof(WCHAR) && list[at];) {
        for (int half = 0; half < 2; ++half) {
            std::string text;
            for (; at < size / sizeof(WCHAR) && list[at]; ++at) text += static_cast<char>(list[at]);
            ++at;
            texts.push_back(text);
        }
    }
    return texts;
}

// texts as the session manager keeps its renames (REG_MULTI_SZ).
std::vector<BYTE> List(const std::vector<std::string>& texts) {
    std::wstring list;
    for (const std::string& text : texts) list += Wide(text) + L'\0';
    list += L'\0';
    const BYTE* bytes = reinterpret_cast<const BYTE*>(list.data());
    return std::vector<BYTE>(bytes, bytes + list.size() * sizeof(WCHAR));
}

// Opens path without sharing, as a scanner that reads it does, until it is let go.
struct Holder {
    explicit Holder(const std::string& path)
        : h(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Holder() { LetGo(); }
    void LetGo() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    HANDLE h;
};

// Runs the program at path with its arguments until it ends; its exit code.
DWORD RunToEnd(std::string command) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) return ~0u;
    WaitForSingleObject(started.hProcess, 60000);
    DWORD code = ~0u;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return code;
}

// A staging folder as this run's close leaves it where a scanner holds two of its files past the
// wait: the files queued, the list of them, then the folder. A later start clears it and forgets
// those removals; the restart itself removes it.
TEST_F(RestartRemoval, WhatAnotherProgramHoldsIsQueuedAndGoesAtTheRestartOrAtTheNextStart) {
    driver::RegistryValue renames(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations");
    driver::RegistryValue renames2(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations2");
    for (const char* then : {"the next start", "the restart"}) {
        renames.Remove();
        renames2.Remove();
        safety::TFolderPlace place;
        ASSERT_TRUE(place.TryTake(staging)) << then;
        safety::TPrivateFolder folder;
        ASSERT_TRUE(folder.TryCreate(place)) << then;
        ASSERT_TRUE(folder.TryNewFolder(SetupTemp)) << then;
        WriteFileBytes(staging + "\\Setup.ini", "held");
        WriteFileBytes(staging + "\\Temp\\setup.log", "held");
        WriteFileBytes(staging + "\\Setup.exe", "free");
        Holder ini(staging + "\\Setup.ini"), log(staging + "\\Temp\\setup.log");
        ASSERT_NE(ini.h, INVALID_HANDLE_VALUE) << then;
        ASSERT_NE(log.h, INVALID_HANDLE_VALUE) << then;
        EXPECT_TRUE(folder.TryDeleteOwn("Setup.exe")) << then;
        EXPECT_FALSE(folder.TryDeleteOwn("Setup.ini")) << then;
        EXPECT_EQ(folder.Refusal().cause, safety::TRefusal::kInUse) << then;
        EXPECT_EQ(folder.Refusal().error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << then;
        EXPECT_FALSE(folder.TryDeleteTree(SetupTemp)) << then;
        EXPECT_EQ(folder.Refusal().cause, safety::TRefusal::kInUse) << then;
        ASSERT_TRUE(folder.TryRemoveAtRestart(nullptr)) << then;
        EXPECT_FALSE(folder.Held()) << then << ": let go";
        const std::string q = "\\??\\" + staging;
        EXPECT_EQ(Pending(), (std::vector<std::string>{q + "\\Setup.ini", "", q + "\\Temp\\setup.log", "", q + "\\Temp", "",
                                                       q + "\\" + safety::kRemovedAtRestart, "", q, ""}))
            << then;
        const std::string list = driver::ReadFileBytes(staging + "\\" + safety::kRemovedAtRestart);
        EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(list.data()), list.size() / 2),
                  L"Setup.ini\r\nTemp\\setup.log\r\nTemp\r\n")
            << then;
        ini.LetGo();
        log.LetGo();
        if (std::string(then) == "the restart") {
            ASSERT_EQ(RunToEnd("wineboot.exe -r"), 0u);
            EXPECT_FALSE(Exists(staging)) << then;
            EXPECT_TRUE(Pending().empty()) << then;
            continue;
        }
        // A rename that another setup queued elsewhere stays as it is.
        std::vector<std::string> others = Pending();
        others.insert(others.begin(), {"\\??\\C:\\elsewhere\\new.dll", "\\??\\C:\\elsewhere\\old.dll"});
        const std::vector<BYTE> data = List(others);
        renames.SetBytes(REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
        inprocess::BoxCatcher boxes;
        EXPECT_FALSE(form.FormShow(&form)) << then;
        EXPECT_TRUE(boxes.Boxes().empty()) << then << ": " << boxes.Boxes()[0].text;
        EXPECT_TRUE(ListNames(staging).empty()) << then << ": made anew";
        EXPECT_EQ(Pending(), (std::vector<std::string>{"\\??\\C:\\elsewhere\\new.dll", "\\??\\C:\\elsewhere\\old.dll"}))
            << then << ": its own removals forgotten, and nothing else";
        forms::TCloseAction action = forms::caHide;
        EXPECT_FALSE(form.FormClose(&form, action)) << then;
        EXPECT_FALSE(Exists(staging)) << then;
    }
}

// The program's own queued removals are told apart only by the list that its close left in the
// folder, one for one, in either list of the session manager's: whatever else is queued in the
// folder, or a list that is no list of the program's, keeps the left-over until the restart, and
// the start is refused with the reason; a list of renames that is not read whole is never written
// back, and keeps it too.
TEST_F(RestartRemoval, ALaterStartKeepsWhatAnotherSetupQueuedInTheFolder) {
    driver::RegistryValue renames(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations");
    driver::RegistryValue renames2(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations2");
    const std::string q = "\\??\\" + staging;
    const std::vector<std::string> own = {q + "\\Setup.ini", "", q + "\\" + safety::kRemovedAtRestart, "", q, ""};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), own.begin(), own.end());
        return more;
    };
    const std::string invalid =
        "Could Not Create " + staging + "\n" + forms::WithFullStop(forms::SysErrorMessage(ERROR_INVALID_DATA, staging));
    const std::string waiting = "Could Not Create " + staging +
                                "\nAn earlier installation is waiting for Windows to restart."
                                "\nRestart Windows, then run the installation programme again.";
    struct Case {
        const char* what;
        std::wstring list;                 // the list left in the folder
        std::vector<std::string> pending;  // the session manager's renames
        const char* stays;                 // the file that stays, where the left-over does
        std::string told = "";             // the box, where it stays ("": that a restart is waited for)
        const char* valueName = "PendingFileRenameOperations";
        std::vector<BYTE> data = {};       // the list's bytes as they stand, where not pending's
    };
    std::vector<BYTE> damaged = List(own);
    for (const char c : {'x', '\0', '\0', '\0'}) damaged.push_back(static_cast<BYTE>(c));  // after its end
    const Case cases[] = {
        {"its own removals alone", L"Setup.ini\r\n", own, nullptr},
        {"its own removals as they stand in the second list, where MoveFileEx never puts them", L"Setup.ini\r\n", own,
         "Setup.ini", "", "PendingFileRenameOperations2"},
        {"its own, in a list with more after its end", L"Setup.ini\r\n", own, "Removed at restart.txt", invalid,
         "PendingFileRenameOperations", damaged},
        {"a list of which a path leads out of the folder", L"Setup.ini\r\n..\\x\r\n", own, "Setup.ini"},
        {"its own, and another setup's removal of the folder itself", L"Setup.ini\r\n", with({q, ""}), "Setup.ini"},
        {"its own, and another setup's removal of the folder written with a backslash after it", L"Setup.ini\r\n",
         with({q + "\\", ""}), "Setup.ini"},
        {"its own, and another setup's rename of the folder", L"Setup.ini\r\n", with({q, "\\??\\C:\\Windows\\Quorvane"}),
         "Setup.ini"},
        {"its own, and another setup's removal of the same file written with a backslash after it", L"Setup.ini\r\n",
         with({q + "\\Setup.ini\\", ""}), "Setup.ini"},
        {"its own, and another setup's removal of the same file", L"Setup.ini\r\n", with({q + "\\Setup.ini", ""}),
         "Setup.ini"},
        {"its own, and another setup's rename from the folder", L"Setup.ini\r\n",
         with({q + "\\Setup.ini", "\\??\\C:\\Windows\\system32\\setup.ini"}), "Setup.ini"},
        {"its own, and another setup's removal of a file beside them", L"Setup.ini\r\n", with({q + "\\Setup.ins", ""}),
         "Setup.ins"},
        {"a list without its last line's end", L"Setup.ini", own, "Setup.ini"},
        {"a list with an empty line", L"\r\nSetup.ini\r\n", own, "Setup.ini"},
        {"no list", L"", own, "Setup.ini"},
    };
    for (const auto& c : cases) {
        MakeDir(staging);
        for (const char* name : {"Setup.ini", "Setup.ins"}) WriteFileBytes(staging + "\\" + name, "the kit's");
        if (!c.list.empty())
            WriteFileBytes(staging + "\\" + safety::kRemovedAtRestart,
                           std::string(reinterpret_cast<const char*>(c.list.data()), c.list.size() * sizeof(WCHAR)));
        renames.Remove();
        renames2.Remove();
        const std::vector<BYTE> data = c.data.empty() ? List(c.pending) : c.data;
        driver::RegistryValue& value = std::string(c.valueName) == "PendingFileRenameOperations" ? renames : renames2;
        value.SetBytes(REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
        inprocess::BoxCatcher boxes;
        EXPECT_FALSE(form.FormShow(&form)) << c.what;
        forms::TCloseAction action = forms::caHide;
        if (!c.stays) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
            EXPECT_TRUE(ListNames(staging).empty()) << c.what << ": made anew";
            EXPECT_TRUE(Pending(c.valueName).empty()) << c.what << ": its own removals forgotten";
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
            EXPECT_EQ(boxes.Boxes()[0].text, c.told.empty() ? waiting : c.told) << c.what;
            EXPECT_TRUE(Exists(staging + "\\" + c.stays)) << c.what;
            // The list stays too: a list that is no list of the program's is named by the removal of it.
            EXPECT_EQ(Exists(staging + "\\" + safety::kRemovedAtRestart), !c.list.empty()) << c.what;
            EXPECT_EQ(Pending(c.valueName), c.pending) << c.what << ": nothing forgotten";
            if (!c.data.empty()) {
                HKEY key = nullptr;
                DWORD size = 0;
                ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(kSessionManager).c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
                EXPECT_EQ(RegQueryValueExW(key, Wide(c.valueName).c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
                RegCloseKey(key);
                EXPECT_EQ(size, c.data.size()) << c.what << ": written over";
            }
        }
        EXPECT_FALSE(form.FormClose(&form, action)) << c.what;
        driver::RemoveTree(staging);
    }
}

}  // namespace
