// The environment that the kit's Setup.exe is started with, read as the launch passes it (the
// process call replaced), with the platform's answers that it depends on replaced too: the width
// of this process, and the lookup of the account. Both images run these tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <string>

#include "mainUnit.h"
#include "safety/StartedProcesses.h"
#include "safety/TrustedEnvironment.h"
#include "support/Driver.h"

namespace {

struct CaseBlind {
    bool operator()(const std::string& a, const std::string& b) const { return lstrcmpiA(a.c_str(), b.c_str()) < 0; }
};
using Block = std::map<std::string, std::string, CaseBlind>;

Block passed;  // the environment of the last launch, by name
int launches = 0;

BOOL WINAPI RecordLaunch(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD flags,
                         LPVOID environment, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    ++launches;
    passed.clear();
    for (auto v = static_cast<const WCHAR*>(environment); (flags & CREATE_UNICODE_ENVIRONMENT) && v && *v;
         v += lstrlenW(v) + 1) {
        char text[32768] = "";
        WideCharToMultiByte(CP_ACP, 0, v, -1, text, sizeof text, nullptr, nullptr);
        const char* equals = std::strchr(text + 1, '=');  // a name may begin with '='
        if (equals) passed[std::string(static_cast<const char*>(text), equals)] = equals + 1;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;  // nothing starts
}

bool Wow64(bool& wow64) { return wow64 = true; }
bool Native(bool& wow64) {
    wow64 = false;
    return true;
}
BOOL WINAPI CannotLookUp(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE) {
    SetLastError(ERROR_NONE_MAPPED);  // as for a domain account away from its domain controller
    return FALSE;
}

// A text value of HKEY_LOCAL_MACHINE in the registry of the machine's own width; "<missing>" when
// there is none.
std::string MachineText(const char* key, const char* name) {
    constexpr DWORD kMachinesOwnView = 0x00010000;  // RRF_SUBKEY_WOW6464KEY
    char value[MAX_PATH] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | kMachinesOwnView,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return "<missing>";
    return value;
}
const char* const kFolders = "Software\\Microsoft\\Windows\\CurrentVersion";
const char* const kSystem = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string In(const Block& block, const char* name) {
    auto found = block.find(name);
    return found == block.end() ? "<missing>" : found->second;
}

class KitEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        base = driver::MakeDir(driver::TestRoot() + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(place.TryTake(base + "\\QuorvaneTemp"));
        ASSERT_TRUE(folder.TryCreate(place));
        realLaunch = safety::ProcessCalls;
        realPlatform = safety::EnvironmentCalls;
        safety::ProcessCalls.CreateProcessW = RecordLaunch;
    }
    void TearDown() override {
        safety::ProcessCalls = realLaunch;
        safety::EnvironmentCalls = realPlatform;
        // A test that stopped early may have left no Temp: what stays goes with the tree below.
        (void)folder.TryDeleteTree(SetupTemp);
        (void)folder.TryRemove();
        driver::RemoveTree(base);
    }
    // The block that the launch is given; empty when it was not reached.
    Block Launched() {
        launches = 0;
        passed.clear();
        safety::TStartedProcesses started;
        const forms::TError failed = StartSetup(started, folder);  // nothing is started
        EXPECT_STREQ(failed.Kind(), "EOSError");
        EXPECT_TRUE(folder.TryDeleteTree(SetupTemp));
        return launches == 1 ? passed : Block();
    }

    std::string base;
    safety::TFolderPlace place;
    safety::TPrivateFolder folder;
    safety::TProcessCalls realLaunch;
    safety::TEnvironmentCalls realPlatform;
};

TEST_F(KitEnvironment, TheProcessorAndTheProgramFoldersAreTheOnesWindowsGivesAProcessOfTheProgramsWidth) {
    // The machine's own, as its registry of its own width holds them.
    const std::string machine = MachineText(kSystem, "PROCESSOR_ARCHITECTURE");
    const std::string programs = MachineText(kFolders, "ProgramFilesDir"), common = MachineText(kFolders, "CommonFilesDir");
    const std::string programs86 = MachineText(kFolders, "ProgramFilesDir (x86)");
    const std::string common86 = MachineText(kFolders, "CommonFilesDir (x86)");
    ASSERT_NE(machine, "<missing>");
    ASSERT_NE(programs, "<missing>");

    // A 64-bit program, or a 32-bit one on 32-bit Windows: the machine's own, as they stand.
    safety::EnvironmentCalls.RunsUnderWow64 = Native;
    Block native = Launched();
    ASSERT_FALSE(native.empty()) << "the launch was not reached";
    EXPECT_EQ(In(native, "PROCESSOR_ARCHITECTURE"), machine);
    EXPECT_EQ(In(native, "PROCESSOR_ARCHITEW6432"), "<missing>");
    EXPECT_EQ(In(native, "ProgramFiles"), programs);
    EXPECT_EQ(In(native, "CommonProgramFiles"), common);
    EXPECT_EQ(In(native, "ProgramFiles(x86)"), programs86);
    EXPECT_EQ(In(native, "CommonProgramFiles(x86)"), common86);

    // The shipped 32-bit image on 64-bit Windows (WOW64): Windows tells a 32-bit process that it
    // is an x86 one, names the machine's processor beside it, and gives it the "(x86)" program
    // folders; it leaves them so for a 32-bit child. The 64-bit folders stay under their W6432
    // names.
    safety::EnvironmentCalls.RunsUnderWow64 = Wow64;
    Block wow64 = Launched();
    ASSERT_FALSE(wow64.empty()) << "the launch was not reached";
    EXPECT_EQ(In(wow64, "PROCESSOR_ARCHITECTURE"), "x86");
    EXPECT_EQ(In(wow64, "PROCESSOR_ARCHITEW6432"), machine);
    EXPECT_EQ(In(wow64, "ProgramFiles"), programs86 != "<missing>" ? programs86 : programs);
    EXPECT_EQ(In(wow64, "CommonProgramFiles"), common86 != "<missing>" ? common86 : common);
    EXPECT_EQ(In(wow64, "ProgramFiles(x86)"), programs86);
    // (Windows' registry names these itself; where it does not, they are the machine's own.)
    const std::string programs64 = MachineText(kFolders, "ProgramW6432Dir"), common64 = MachineText(kFolders, "CommonW6432Dir");
    EXPECT_EQ(In(wow64, "ProgramW6432"), programs64 != "<missing>" ? programs64 : programs);
    EXPECT_EQ(In(wow64, "CommonProgramW6432"), common64 != "<missing>" ? common64 : common);
    // Everything else is the same block (the W6432 names as well, on a 64-bit Windows).
    for (const char* name : {"PROCESSOR_ARCHITECTURE", "PROCESSOR_ARCHITEW6432", "ProgramFiles", "CommonProgramFiles",
                             "ProgramW6432", "CommonProgramW6432"}) {
        native.erase(name);
        wow64.erase(name);
    }
    EXPECT_EQ(native, wow64);
}

TEST_F(KitEnvironment, AnAccountThatCannotBeLookedUpKeepsItsNamesFromItsLogonSession) {
    const Block lookedUp = Launched();
    ASSERT_NE(In(lookedUp, "USERNAME"), "<missing>");
    ASSERT_NE(In(lookedUp, "USERDOMAIN"), "<missing>");
    safety::EnvironmentCalls.LookupAccountSidW = CannotLookUp;
    const Block session = Launched();
    ASSERT_FALSE(session.empty()) << "the launch was not reached";
    EXPECT_EQ(In(session, "USERNAME"), In(lookedUp, "USERNAME"));
    EXPECT_EQ(In(session, "USERDOMAIN"), In(lookedUp, "USERDOMAIN"));
    EXPECT_EQ(session, lookedUp);
}

}  // namespace
