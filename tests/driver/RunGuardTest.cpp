// One run at a time: a second start while a run is up touches nothing of the first one's, brings
// it forward (or says that it runs) and ends with exit code 0.
#include "support/Kit.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

namespace driver {
namespace {

const char* const kGuardName = "Global\\Quorvane.Install.QuorvaneTemp.{6B1F0E52-3C8D-4A97-B2E4-D05A7C19F83E}";

// True when the process's token is an elevated one (as every start of the program is).
bool ProcessElevated(HANDLE process) {
    HANDLE token = nullptr;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool read = OpenProcessToken(process, TOKEN_QUERY, &token) &&
                      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    if (token) CloseHandle(token);
    return read && elevation.TokenIsElevated;
}

// Holds a mutex of the guard's name, made here first with the security given (SDDL), as a run or
// someone else would make it; null when it cannot be made or was there already.
HANDLE HoldGuard(const char* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr)) return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
    HANDLE held = CreateMutexA(&attributes, TRUE, kGuardName);
    const bool there = GetLastError() == ERROR_ALREADY_EXISTS;
    LocalFree(sd);
    if (held && there) {
        CloseHandle(held);
        return nullptr;
    }
    return held;
}

// A SID as text ("S-1-5-32-544"); empty when there is none.
std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text)) return std::string();
    std::string result = text;
    LocalFree(text);
    return result;
}

// The owner of a kernel object, as text; empty when it cannot be read.
std::string OwnerOf(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return std::string();
    std::string text = SidText(owner);
    LocalFree(sd);
    return text;
}

class RunGuard : public KitTest {
protected:
    // Starts the program again and follows it to its end: its exit code, and whether it showed
    // a window of its own on the way.
    struct SecondStart {
        long exitCode;
        bool showedWindow;
    };
    SecondStart StartAgain() {
        Process second(ProbeInstallExe());
        bool shown = false;
        WaitFor([&] {
            for (HWND hwnd : second.Windows()) shown = shown || IsWindowVisible(hwnd);
            return !second.Running();
        }, 10000, 1);
        return {second.ExitCode(1000), shown};
    }
    // The staging folder's names and contents.
    std::vector<std::string> Snapshot() {
        std::vector<std::string> files;
        for (const std::string& name : ListNames(Staging())) files.push_back(name + "=" + ReadFileBytes(StagingFile(name)));
        return files;
    }
};

TEST_F(RunGuard, ASecondStartBringsTheFirstForwardAndTouchesNothingBeforeOrAfterInstall) {
    Process first(ProbeInstallExe());
    HWND form = first.MainForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(IsDir(Staging()));
    HWND other = CreateWindowExA(0, "STATIC", "in front", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    Foreground(other);
    ASSERT_NE(GetForegroundWindow(), form) << "the fixture: another window in front";

    SecondStart second = StartAgain();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(second.showedWindow);
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == form; })) << "the first window came to the front";
    DestroyWindow(other);
    EXPECT_TRUE(IsDir(Staging()));
    EXPECT_TRUE(ListNames(Staging()).empty());

    // The first one works on as if nothing had happened.
    StartAndInstall(first);
    ASSERT_FALSE(ProbeRecord().empty()) << "Setup.exe was not started";
    WaitProbeExit();
    const std::string record = ReadFileBytes(log);  // the whole record, to its "exit"
    const std::vector<std::string> written = Snapshot();
    ASSERT_EQ(written.size(), StagedNames().size());
    for (const char* name : kWriteOrder) EXPECT_TRUE(SameBytes(ReadFileBytes(StagingFile(name)), KitFile(name))) << name;

    // Again after Install: the kit stays, byte for byte, and nothing is started a second time.
    second = StartAgain();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(second.showedWindow);
    EXPECT_EQ(Snapshot(), written);
    EXPECT_EQ(ReadFileBytes(log), record) << "Setup.exe started once";

    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_FALSE(IsDir(Staging()));
}

TEST_F(RunGuard, ASecondStartRestoresAMinimizedFirstOne) {
    Process first(ProbeInstallExe());
    HWND form = first.MainForm();
    ASSERT_TRUE(form);
    HWND entry = GetWindow(form, GW_OWNER);
    PostMessageA(entry, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(entry) && !IsWindowVisible(form); })) << "the fixture: minimized";

    EXPECT_EQ(StartAgain().exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsIconic(entry) && IsWindowVisible(form); })) << "restored";
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.ExitCode(), 0);
}

TEST_F(RunGuard, OnlySystemAndAdministratorsMayOpenTheGuardAtAll) {
    // Whoever may wait on the mutex receives it when the run ends, abandoned, and holds every
    // later start off: read from the object itself, its access list grants no one else anything.
    Process first(ProbeInstallExe());
    ASSERT_TRUE(first.MainForm());
    HANDLE guard = OpenMutexA(READ_CONTROL, FALSE, kGuardName);
    ASSERT_TRUE(guard) << "the run's guard, opened to read its security";
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(guard, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(guard);
    // An elevated run makes it owned by Administrators, whatever its token's default owner:
    // nobody's unelevated program makes one of that owner.
    EXPECT_TRUE(ProcessElevated(first.Handle())) << "the program runs elevated, as its manifest asks";
    EXPECT_EQ(SidText(owner), "S-1-5-32-544");
    ASSERT_TRUE(dacl) << "a null access list grants everyone everything";
    std::vector<std::string> granted;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        granted.push_back(SidText(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
    }
    LocalFree(sd);
    std::sort(granted.begin(), granted.end());
    EXPECT_EQ(granted, (std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"}));
    PostMessageA(first.MainForm(), WM_CLOSE, 0, 0);
    EXPECT_EQ(first.ExitCode(), 0);
}

TEST_F(RunGuard, AfterTheFirstHasEndedANewStartIsAFirstStart) {
    {
        Process first(ProbeInstallExe());
        ASSERT_TRUE(first.MainForm());
        PostMessageA(first.MainForm(), WM_CLOSE, 0, 0);
        ASSERT_EQ(first.ExitCode(), 0);
    }
    Process again(ProbeInstallExe());
    HWND form = again.MainForm();
    ASSERT_TRUE(form);
    StartAndInstall(again);
    EXPECT_FALSE(ProbeRecord().empty());
    WaitProbeExit();
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(again.ExitCode(), 0);
}

TEST_F(RunGuard, AGuardMadeByAnotherOwnerDoesNotStopAnElevatedStart) {
    // The same user's unelevated program (this one, or one like it) makes the guard first, as a
    // run would make it but with its own default owner (the user): the start, elevated as its
    // manifest asks, does not take it for a run's.
    HANDLE held = HoldGuard("D:P(A;;GA;;;SY)(A;;GA;;;BA)");  // with this token's default owner
    ASSERT_TRUE(held) << "the fixture: the guard held here";
    const std::string ownedBy = OwnerOf(held);
    ASSERT_FALSE(ownedBy.empty()) << "the fixture: its owner read back";
    if (ownedBy == "S-1-5-32-544" || ownedBy == "S-1-5-18") {
        CloseHandle(held);
        GTEST_SKIP() << "this token's default owner is " << ownedBy
                     << ": the fixture cannot be another owner's (it runs on every Wine bed, where the default owner is "
                        "the user)";
    }
    Process program(ProbeInstallExe());
    EXPECT_TRUE(ProcessElevated(program.Handle())) << "the program runs elevated, as its manifest asks";
    HWND form = program.MainForm();
    EXPECT_TRUE(form) << "a guard owned by " << ownedBy << " locked the elevated start out";
    if (form) PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    CloseHandle(held);
}

TEST_F(RunGuard, ARunWithoutAWindowHereIsReportedAndNothingIsTouched) {
    // A run that holds the guard but shows no window in this session (one in another session, or
    // one not shown yet): here, this test process holds it, made as an elevated run makes it.
    // For SYSTEM and Administrators only, owned by Administrators.
    HANDLE held = HoldGuard("O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
    ASSERT_TRUE(held) << "the fixture: the guard held here";
    MakeDir(Staging());
    WriteFileBytes(StagingFile("theirs.txt"), "the other run's");

    Process second(ProbeInstallExe());
    HWND box = second.WaitWindow("TMessageForm");
    ASSERT_TRUE(box) << "no message";
    EXPECT_EQ(Text(box), "Install");
    EXPECT_EQ(DialogText(box), "The installation programme is already running.");
    EXPECT_FALSE(second.Window("TForm1", false)) << "no window of its own";
    Foreground(box);
    Key(VK_RETURN);
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(ListNames(Staging()), std::vector<std::string>{"theirs.txt"});
    EXPECT_EQ(ReadFileBytes(StagingFile("theirs.txt")), "the other run's");
    CloseHandle(held);
}

}  // namespace
}  // namespace driver
