// What the kit's Setup.exe inherits: an environment that the program built, with a temporary
// folder of the kit's own inside the staging folder, and nothing of the user's own variables;
// and how that folder goes at the close. The probe kit's Setup.exe writes down the environment
// that it got and leaves files and nested folders in its TEMP.
#include "support/Kit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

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

struct CaseBlind {
    bool operator()(const std::string& a, const std::string& b) const { return lstrcmpiA(a.c_str(), b.c_str()) < 0; }
};
using Names = std::set<std::string, CaseBlind>;

// The names of an environment written a variable a line.
Names NamesIn(const std::string& environment) {
    Names names;
    for (std::size_t at = 0; at < environment.size();) {
        std::size_t end = environment.find("\r\n", at);
        if (end == std::string::npos) end = environment.size();
        const std::size_t equals = environment.find('=', at + 1);  // a name may begin with '='
        if (equals < end) names.insert(environment.substr(at, equals - at));
        at = end + 2;
    }
    return names;
}

// The names of the environment that the platform itself makes for a process of no user
// (CreateEnvironmentBlock without a token).
Names PlatformsOwnNames() {
    using CreateFn = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
    using DestroyFn = BOOL(WINAPI*)(LPVOID);
    HMODULE userenv = LoadLibraryA("userenv.dll");
    const auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(userenv, "CreateEnvironmentBlock")));
    const auto destroy = reinterpret_cast<DestroyFn>(reinterpret_cast<void*>(GetProcAddress(userenv, "DestroyEnvironmentBlock")));
    Names names;
    void* block = nullptr;
    if (!create || !destroy || !create(&block, nullptr, FALSE)) return names;
    for (auto v = static_cast<const WCHAR*>(block); *v; v += lstrlenW(v) + 1) {
        char text[32768] = "";
        WideCharToMultiByte(CP_ACP, 0, v, -1, text, sizeof text, nullptr, nullptr);
        if (const char* equals = std::strchr(text + 1, '=')) names.insert(std::string(static_cast<const char*>(text), equals));
    }
    destroy(block);
    return names;
}

// A text value of HKEY_LOCAL_MACHINE in the registry of the machine's own width.
std::string MachineText(const char* key, const char* name) {
    constexpr DWORD kMachinesOwnView = 0x00010000;  // RRF_SUBKEY_WOW6464KEY
    char value[MAX_PATH] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_NOEXPAND | kMachinesOwnView, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return "<missing>";
    return value;
}

using HandedOn = KitTest;

TEST_F(HandedOn, TheMachinesListIsExpandedAgainstItsOwnVariablesAndTheBlockIsTheOneWindowsMakes) {
    // Windows sets the machine's own variables (the program folders, the shared folders, the
    // computer's name, the Windows folder) before it reads the machine's list, and expands the
    // list's texts against them and against each other: its own list holds PSModulePath =
    // %ProgramFiles%\WindowsPowerShell\Modules, which every process sees expanded. (Wine's own
    // CreateEnvironmentBlock, of Wine 8 and of Wine 10, leaves such a reference as written: the
    // rule here is Windows'.) Made in the order of their names, in which the platform lists them.
    const char* const system = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
    const struct { const char* name; DWORD type; const char* value; } machine[] = {
        {"QUORVANE_A_TEXT", REG_SZ, "C:\\QuorvaneText"},
        {"QUORVANE_B_PROGRAMS", REG_EXPAND_SZ, "%ProgramFiles%\\probe"},
        {"QUORVANE_C_DATA", REG_EXPAND_SZ, "%ProgramData%\\probe"},
        {"QUORVANE_D_COMPUTER", REG_EXPAND_SZ, "%COMPUTERNAME%.probe"},
        {"QUORVANE_E_WINDOWS", REG_EXPAND_SZ, "%SystemRoot%\\probe"},
        {"QUORVANE_F_OTHERS", REG_EXPAND_SZ, "%QUORVANE_A_TEXT%;%QUORVANE_B_PROGRAMS%;%QUORVANE_D_COMPUTER%"},
    };
    std::vector<std::unique_ptr<RegistryValue>> values;
    for (const auto& m : machine) {
        values.push_back(std::make_unique<RegistryValue>(HKEY_LOCAL_MACHINE, system, m.name));
        values.back()->SetString(m.value, m.type);
        char read[MAX_PATH] = "";
        DWORD size = sizeof read, type = 0;
        ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, system, m.name, RRF_RT_ANY | RRF_NOEXPAND, &type, read, &size), ERROR_SUCCESS);
        ASSERT_STREQ(read, m.value);
        ASSERT_EQ(type, m.type);
    }
    const Names platform = PlatformsOwnNames();
    ASSERT_TRUE(platform.count("QUORVANE_B_PROGRAMS")) << "the platform's own block does not have the machine's list";

    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_FALSE(ProbeRecord().empty()) << "Setup.exe was not started";
    WaitProbeExit();
    const std::string environment = ReadFileBytes(log + ".env");
    ASSERT_NE(environment, "<missing>");
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);

    // Each reference expanded: to the program folder of the machine's own width, the shared data
    // folder, the computer's name, the Windows folder, and the list's own values.
    char windows[MAX_PATH] = "", computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    DWORD computerLength = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &computerLength));
    const std::string programs = MachineText("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
    const std::string data = Variable(environment, "ProgramData");
    ASSERT_NE(programs, "<missing>");
    ASSERT_NE(data, "<missing>");
    EXPECT_EQ(Variable(environment, "QUORVANE_A_TEXT"), "C:\\QuorvaneText");
    EXPECT_EQ(Variable(environment, "QUORVANE_B_PROGRAMS"), programs + "\\probe");
    EXPECT_EQ(Variable(environment, "QUORVANE_C_DATA"), data + "\\probe");
    EXPECT_EQ(Variable(environment, "QUORVANE_D_COMPUTER"), std::string(computer) + ".probe");
    EXPECT_EQ(Variable(environment, "QUORVANE_E_WINDOWS"), std::string(windows) + "\\probe");
    EXPECT_EQ(Variable(environment, "QUORVANE_F_OTHERS"),
              "C:\\QuorvaneText;" + programs + "\\probe;" + computer + ".probe");

    // The same variables as the platform's own block for a process of no user, and these besides.
    Names account = {
        "USERNAME", "USERDOMAIN",  // the account's names: a block of no user has none
        "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "APPDATA", "LOCALAPPDATA",  // its profile and usual folders
        "TEMP", "TMP",  // the kit's own temporary folder (a block of no user names the system's too)
    };
    // The public profile's folder, from the machine's list of profiles: Windows' own block has it;
    // Wine's (8 and 10) leaves it out.
    if (!platform.count("PUBLIC")) account.insert("PUBLIC");
    // A 32-bit kit on a 64-bit system is told the machine's own width, as every 32-bit process
    // there is; Wine's block for a 32-bit process (here: this test's, under 32-bit Wine in a
    // 64-bit prefix) leaves it out.
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64 && !platform.count("PROCESSOR_ARCHITEW6432"))
        account.insert("PROCESSOR_ARCHITEW6432");
    Names kit;
    for (const std::string& name : NamesIn(environment))
        // Leaving out what the platform adds to every process of its own: the current folder of a
        // drive ("=C:"), and Wine's own settings (WINE...), which Windows has neither of.
        if (name[0] != '=' && name.compare(0, 4, "WINE") != 0) kit.insert(name);
    Names missing, added;
    for (const std::string& name : platform)
        if (!kit.count(name) && name[0] != '=' && name.compare(0, 4, "WINE") != 0) missing.insert(name);
    for (const std::string& name : kit)
        if (!platform.count(name) && !account.count(name)) added.insert(name);
    EXPECT_EQ(missing, Names()) << environment;
    EXPECT_EQ(added, Names()) << environment;
}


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
