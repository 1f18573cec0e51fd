// What the kit's Setup.exe inherits: an environment that the program built, with a temporary
// folder of the kit's own inside the staging folder, and nothing of the user's own variables;
// and how that folder goes at the close. The probe kit's Setup.exe writes down the environment
// that it got and leaves files and nested folders in its TEMP.
#include "support/Kit.h"

#include <algorithm>

namespace driver {
namespace {

std::string Variable(const std::string& environment, const std::string& name) {
    std::size_t at = 0;
    while (at < environment.size()) {
        const std::size_t end = environment.find("\r\n", at);
        const std::string line = environment.substr(at, end - at);
        if (line.size() > name.size() && line[name.size()] == '=' &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, line.c_str(), static_cast<int>(name.size()), name.c_str(),
                           static_cast<int>(name.size())) == CSTR_EQUAL)
            return line.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return "<missing>";
}

using HandedOn = KitTest;

TEST_F(HandedOn, TheKitGetsATemporaryFolderOfItsOwnAndNoneOfTheUsersOwnVariables) {
    // What the same user's unelevated programs can write, and Windows builds an elevated
    // program's environment from: set there (and read back), and in this process's environment,
    // which the program inherits as it would on Windows.
    const struct { const char* key; const char* name; const char* value; } users[] = {
        {"Environment", "TEMP", "C:\\QuorvaneUser\\Temp"},
        {"Environment", "TMP", "C:\\QuorvaneUser\\Tmp"},
        {"Environment", "PATH", "C:\\QuorvaneUser\\Path"},
        {"Environment", "ComSpec", "C:\\QuorvaneUser\\cmd.exe"},
        {"Environment", "windir", "C:\\QuorvaneUser\\Windows"},
        {"Environment", "QUORVANE_USER_VARIABLE", "QuorvaneUser own value"},
        {"Volatile Environment", "QUORVANE_VOLATILE_VARIABLE", "QuorvaneUser volatile value"},
    };
    std::vector<std::unique_ptr<RegistryValue>> values;
    std::vector<std::unique_ptr<EnvironmentVariable>> inherited;
    for (const auto& u : users) {
        values.push_back(std::make_unique<RegistryValue>(HKEY_CURRENT_USER, u.key, u.name));
        values.back()->SetString(u.value);
        char read[MAX_PATH] = "";
        DWORD size = sizeof read;
        ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, u.key, u.name, RRF_RT_REG_SZ, nullptr, read, &size), ERROR_SUCCESS);
        ASSERT_STREQ(read, u.value);
        inherited.push_back(std::make_unique<EnvironmentVariable>(u.name, u.value));
    }
    // What only administrators change reaches it, expanded as the platform expands it, however
    // long: the system's own variables.
    const char* const system = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
    const std::string longValue = "C:\\QuorvaneSystem\\" + std::string(3000, 'x');
    RegistryValue longSystem(HKEY_LOCAL_MACHINE, system, "QUORVANE_LONG_SYSTEM");
    longSystem.SetString(longValue);
    RegistryValue expanded(HKEY_LOCAL_MACHINE, system, "QUORVANE_EXPANDED_SYSTEM");
    expanded.SetString("%SystemRoot%\\QuorvaneSystem;%QUORVANE_NOT_A_VARIABLE%", REG_EXPAND_SZ);
    SetProbe("LeaveInTemp", "1");
    SetProbe("HoldMs", "500");

    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    const std::string record = ProbeRecord();
    ASSERT_FALSE(record.empty()) << "Setup.exe was not started";
    WaitProbeExit();
    const std::string environment = ReadFileBytes(log + ".env");
    ASSERT_NE(environment, "<missing>");

    // TEMP and TMP name the kit's own folder inside the staging folder; the probe could write
    // there, files and nested folders.
    const std::string temp = StagingFile("Temp");
    EXPECT_EQ(Variable(environment, "TEMP"), temp) << environment;
    EXPECT_EQ(Variable(environment, "TMP"), temp) << environment;
    EXPECT_NE(record.find("temp=left\r\n"), std::string::npos) << record;
    EXPECT_TRUE(IsDir(temp));
    EXPECT_EQ(ListNames(temp), (std::vector<std::string>{"_ISTMP0.DIR", "engine.tmp"}));
    // None of the user's values, under any name.
    for (const auto& u : users) EXPECT_EQ(environment.find(u.value), std::string::npos) << u.name << "\n" << environment;
    // The machine's and the account's own.
    char windows[MAX_PATH] = "";
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_EQ(Variable(environment, "windir"), windows);
    EXPECT_EQ(Variable(environment, "SystemRoot"), windows);
    EXPECT_NE(Variable(environment, "PATH").find(windows), std::string::npos) << environment;
    EXPECT_EQ(Variable(environment, "PATH").find('%'), std::string::npos) << "expanded: " << environment;
    EXPECT_EQ(Variable(environment, "ComSpec"), std::string(windows) + "\\system32\\cmd.exe");
    EXPECT_EQ(Variable(environment, "SystemDrive"), std::string(windows, 2));
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD computerLength = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &computerLength));
    EXPECT_EQ(Variable(environment, "COMPUTERNAME"), computer);
    EXPECT_NE(Variable(environment, "ProgramFiles"), "<missing>") << environment;
    EXPECT_NE(Variable(environment, "ProgramData"), "<missing>") << environment;
    EXPECT_EQ(Variable(environment, "QUORVANE_LONG_SYSTEM"), longValue);
    EXPECT_EQ(Variable(environment, "QUORVANE_EXPANDED_SYSTEM"),
              std::string(windows) + "\\QuorvaneSystem;%QUORVANE_NOT_A_VARIABLE%");
    char user[256] = "";
    DWORD userLength = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &userLength));
    EXPECT_EQ(Variable(environment, "USERNAME"), user);
    EXPECT_NE(Variable(environment, "USERPROFILE"), "<missing>");

    // A sub-folder of any other name stays at the close, and with it the staging folder; the
    // kit's temporary folder goes whole.
    MakeDir(StagingFile("other"));
    WriteFileBytes(StagingFile("other") + "\\inner.txt", "inner");
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(Exists(temp)) << ::testing::PrintToString(ListNames(temp));
    EXPECT_EQ(ListNames(Staging()), std::vector<std::string>{"other"});
    EXPECT_EQ(ReadFileBytes(StagingFile("other") + "\\inner.txt"), "inner");
}

TEST_F(HandedOn, WithoutAnotherSubFolderTheCloseClearsTheKitsTemporaryFolderAndTheStagingFolder) {
    SetProbe("LeaveInTemp", "1");
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_NE(ProbeRecord().find("temp=left\r\n"), std::string::npos);
    WaitProbeExit();
    ASSERT_TRUE(IsDir(StagingFile("Temp") + "\\_ISTMP0.DIR\\nested"));
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(Exists(Staging()));
}

}  // namespace
}  // namespace driver
