// Following the processes that a program starts: this test process joins the job itself (as the
// program does before its launch) and starts copies of itself that sleep or start a sleeper.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "mainUnit.h"
#include "safety/ProgramsHolding.h"
#include "safety/StartedProcesses.h"
#include "support/Driver.h"

namespace {

// Starts this test program with the arguments; the process, to be closed by the caller.
HANDLE StartSelf(const std::string& arguments, DWORD flags = 0) {
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

TEST(StartedProcesses, FollowsWhatIsStartedAndWhatThatStartsButNotWhatBreaksAwayNorItself) {
    safety::TStartedProcesses started;
    HANDLE before = StartSelf("--sleep 30000");
    ASSERT_TRUE(before);
    EXPECT_FALSE(started.Running()) << "nothing is followed before Follow";
    ASSERT_TRUE(started.TryFollow());
    EXPECT_FALSE(started.Running()) << "this process itself does not count, nor one started before";

    HANDLE away = StartSelf("--sleep 30000", CREATE_BREAKAWAY_FROM_JOB);
    ASSERT_TRUE(away);
    EXPECT_FALSE(started.Running()) << "a process started to break away is not followed";

    // One that starts a sleeper and ends at once: the sleeper is followed after its parent ended.
    HANDLE spawner = StartSelf("--spawn 1000");
    ASSERT_TRUE(spawner);
    ASSERT_EQ(WaitForSingleObject(spawner, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(spawner, &code);
    ASSERT_EQ(code, 0u) << "the sleeper was started";
    EXPECT_TRUE(started.Running()) << "its child runs on";
    started.WaitUntilEnded();
    EXPECT_FALSE(started.Running());

    // Neither the one that broke away nor the one from before was waited for.
    EXPECT_EQ(WaitForSingleObject(away, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(before, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    for (HANDLE h : {before, away}) TerminateProcess(h, 0);
    for (HANDLE h : {before, away, spawner}) {
        WaitForSingleObject(h, 10000);
        CloseHandle(h);
    }
}

}  // namespace

namespace launch {

// The platform's answer to the launch, replaced: a program that asks for more rights than this
// process has.
constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED
int launches = 0;
BOOL WINAPI NeedsElevation(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                           LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    ++launches;
    SetLastError(kElevationRequired);
    return FALSE;
}

TEST(Launch, ASetupThatAsksForElevationIsToldAndStartedNoOtherWay) {
    const std::string base = driver::MakeDir(driver::TestRoot() + "\\ElevationRequired"), log = base + "\\probe.log";
    safety::TFolderPlace place;
    ASSERT_TRUE(place.TryTake(base + "\\QuorvaneTemp"));
    safety::TPrivateFolder folder;
    ASSERT_TRUE(folder.TryCreate(place));
    ASSERT_TRUE(CopyFileA((driver::ProbeKitDir() + "\\Setup.exe").c_str(), (folder.FullPath() + "\\Setup.exe").c_str(), TRUE));
    driver::ClearProbe();
    driver::SetProbe("Log", log);
    safety::TStartedProcesses launched;
    // As the platform answers: the probe starts (the fixture works).
    ASSERT_FALSE(StartSetup(launched, folder));
    ASSERT_TRUE(driver::WaitFor([&] { return driver::ReadFileBytes(log).find("exit") != std::string::npos; }, 10000));
    ASSERT_TRUE(driver::WaitNoProcess("Setup.exe"));
    ASSERT_TRUE(folder.TryDeleteTree(SetupTemp));
    ASSERT_TRUE(DeleteFileA(log.c_str()));

    const safety::TProcessCalls real = safety::ProcessCalls;
    safety::ProcessCalls.CreateProcessW = NeedsElevation;
    const forms::TError failed = StartSetup(launched, folder);
    safety::ProcessCalls = real;
    EXPECT_STREQ(failed.Kind(), "EOSError");
    const std::string message = failed.Message();
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(message, "Cannot run " + base + "\\QuorvaneTemp\\Setup.exe: " + forms::SysErrorMessage(kElevationRequired, "the file"));
    EXPECT_FALSE(driver::WaitFor([&] { return driver::Exists(log); }, 2000)) << "started through the shell";
    driver::ClearProbe();
    EXPECT_TRUE(folder.TryDeleteTree(SetupTemp));
    EXPECT_TRUE(folder.TryDeleteOwn("Setup.exe"));
    EXPECT_TRUE(folder.TryRemove());
    driver::RemoveTree(base);
}

// The platform refuses a 16-bit program as a file it cannot find (64-bit Wine) or run (64-bit
// Windows). That is told as a 16-bit setup only while Setup.exe is the kit's file as written; one
// that a scanner removed or replaced since is told in the platform's words.
BOOL WINAPI NotFound(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                     LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

TEST(Launch, TheSixteenBitReasonIsToldOnlyOfTheSetupThatWasWritten) {
    const TPayloadFile* setup = nullptr;
    for (const TPayloadFile& entry : PayloadFiles)
        if (std::string(entry.Name) == "Setup.exe") setup = &entry;
    ASSERT_TRUE(setup);
    const std::string kit(reinterpret_cast<const char*>(setup->Bytes), setup->Size);
    const std::string changed = kit.substr(0, kit.size() - 1) + static_cast<char>(kit.back() ^ 1), grown = kit + "x";
    const struct {
        const char* what;
        const char* bytes;  // null: no file
        std::size_t size;
        bool sixteenBit;
    } cases[] = {
        {"as written", kit.data(), kit.size(), true},
        {"removed", nullptr, 0, false},
        {"one byte changed", changed.data(), changed.size(), false},
        {"cut short", kit.data(), kit.size() - 1, false},
        {"grown", grown.data(), grown.size(), false},
    };
    const std::string base = driver::MakeDir(driver::TestRoot() + "\\SixteenBit");
    safety::TFolderPlace place;
    ASSERT_TRUE(place.TryTake(base + "\\QuorvaneTemp"));
    safety::TPrivateFolder folder;
    ASSERT_TRUE(folder.TryCreate(place));
    const safety::TProcessCalls real = safety::ProcessCalls;
    safety::ProcessCalls.CreateProcessW = NotFound;
    for (const auto& c : cases) {
        if (c.bytes) {
            const TPayloadFile written = {"Setup.exe", reinterpret_cast<const unsigned char*>(c.bytes), c.size, 0};
            forms::TLongWork work(nullptr, "", written.Size);
            ASSERT_FALSE(WritePayloadFile(written, folder, work)) << c.what;
        }
        safety::TStartedProcesses launched;
        const forms::TError failed = StartSetup(launched, folder);
        // A file that is not there at all was removed after it was written, which the box says.
        EXPECT_EQ(failed.Message(), "Cannot run " + base + "\\QuorvaneTemp\\Setup.exe: " +
                                        (c.sixteenBit ? "it is a 16-bit setup, which this version of Windows cannot run"
                                                      : forms::SysErrorMessage(ERROR_FILE_NOT_FOUND, "the file")) +
                                        (c.bytes ? "" : "\nThe file was removed after it was written here, most often by security software."))
            << c.what;
        EXPECT_TRUE(folder.TryDeleteTree(SetupTemp)) << c.what;
        if (c.bytes) {
            EXPECT_TRUE(folder.TryDeleteOwn("Setup.exe")) << c.what;
        }
    }
    safety::ProcessCalls = real;
    EXPECT_TRUE(folder.TryRemove());
    driver::RemoveTree(base);
}

// The launch's answers, one per call as the list gives them; after it, the 16-bit kit's own
// refusal (ERROR_FILE_NOT_FOUND, as on 64-bit Wine).
std::vector<DWORD> answers;
std::size_t calls = 0;
BOOL WINAPI Scripted(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                     LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    SetLastError(calls < answers.size() ? answers[calls] : ERROR_FILE_NOT_FOUND);
    ++calls;
    return FALSE;
}

// The Restart Manager's list of the programs that hold a file: one, the stand-in scanner.
DWORD WINAPI StartSession(DWORD* session, DWORD, WCHAR* key) {
    *session = 7;
    key[0] = 0;
    return ERROR_SUCCESS;
}
DWORD WINAPI Register(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*) { return ERROR_SUCCESS; }
DWORD WINAPI ListScanner(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO* found, LPDWORD reasons) {
    *needed = 1;
    *reasons = 0;
    if (*count < 1) return ERROR_MORE_DATA;
    lstrcpynW(found[0].strAppName, L"Quorvane Scanner", CCH_RM_MAX_APP_NAME + 1);
    *count = 1;
    return ERROR_SUCCESS;
}
DWORD WINAPI EndSession(DWORD) { return ERROR_SUCCESS; }

// A Setup.exe that another program holds (a scanner) is started again with growing pauses, for
// about a minute in all: a hold shorter than that ends in the kit's own answer, a longer one in
// the platform's words for it. A refusal that waiting cannot change is told at once, with its
// cause where the platform's answer names one (security software, a policy).
TEST(Launch, AHeldSetupIsTriedAgainForAboutAMinuteAndOtherRefusalsAreToldAtOnce) {
    const std::string base = driver::MakeDir(driver::TestRoot() + "\\HeldSetup");
    safety::TFolderPlace place;
    ASSERT_TRUE(place.TryTake(base + "\\QuorvaneTemp"));
    safety::TPrivateFolder folder;
    ASSERT_TRUE(folder.TryCreate(place));
    forms::TLongWork work(nullptr, "", KitSize());
    for (const TPayloadFile& entry : PayloadFiles)
        if (std::string(entry.Name) == "Setup.exe") {
            ASSERT_FALSE(WritePayloadFile(entry, folder, work));
        }
    const std::string setup = "Cannot run " + base + "\\QuorvaneTemp\\Setup.exe: ";
    const std::string sixteenBit = setup + "it is a 16-bit setup, which this version of Windows cannot run";
    auto words = [&](DWORD error) { return setup + forms::SysErrorMessage(error, "the file"); };
    const std::string security = "\nSecurity software on this computer has taken the file for a threat.";
    const std::string policy = "\nA policy of this computer (application control, software restriction, or the signatures it "
                               "accepts) does not let the file run.";
    const struct {
        const char* what;
        std::vector<DWORD> answers;
        std::string told;
        std::size_t calls;
        DWORD atLeast, atMost;  // milliseconds waited
    } cases[] = {
        {"held a moment", {ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION}, sixteenBit, 3, 750, 5000},
        {"locked a moment", {ERROR_LOCK_VIOLATION}, sixteenBit, 2, 250, 5000},
        {"denied a moment, as some scanners deny a file they read", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}, sixteenBit,
         3, 750, 5000},
        {"not there", {ERROR_PATH_NOT_FOUND}, words(ERROR_PATH_NOT_FOUND), 1, 0, 2000},
        {"taken for a threat", {225}, words(225) + security, 1, 0, 2000},
        {"removed as a threat", {226}, words(226) + security, 1, 0, 2000},
        {"refused by a policy", {ERROR_ACCESS_DISABLED_BY_POLICY}, words(ERROR_ACCESS_DISABLED_BY_POLICY) + policy, 1, 0, 2000},
        {"refused for its signature", {577}, words(577) + policy, 1, 0, 2000},
        {"held longer than the wait", std::vector<DWORD>(100, ERROR_SHARING_VIOLATION),
         words(ERROR_SHARING_VIOLATION) + "\nIt is in use by Quorvane Scanner. Close that programme, then run the "
                                          "installation programme again.",
         13, 60000, 80000},
    };
    const safety::TProcessCalls real = safety::ProcessCalls;
    safety::ProcessCalls.CreateProcessW = Scripted;
    // Who holds it, as only Windows' Restart Manager tells: named where the wait could not outlast it.
    const safety::TRestartManagerCalls platforms = safety::RestartManagerCalls;
    safety::RestartManagerCalls = {StartSession, Register, ListScanner, EndSession};
    for (const auto& c : cases) {
        answers = c.answers;
        calls = 0;
        safety::TStartedProcesses launched;
        const ULONGLONG start = GetTickCount64();
        const forms::TError failed = StartSetup(launched, folder);
        const ULONGLONG waited = GetTickCount64() - start;
        EXPECT_EQ(failed.Message(), c.told) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_GE(waited, c.atLeast) << c.what;
        EXPECT_LE(waited, c.atMost) << c.what;
        EXPECT_TRUE(folder.TryDeleteTree(SetupTemp)) << c.what;
    }
    safety::ProcessCalls = real;
    safety::RestartManagerCalls = platforms;
    EXPECT_TRUE(folder.TryDeleteOwn("Setup.exe"));
    EXPECT_TRUE(folder.TryRemove());
    driver::RemoveTree(base);
}

}  // namespace launch
