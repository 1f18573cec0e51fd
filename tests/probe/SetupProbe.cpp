// Stands in for the kit's Setup.exe in launch tests. Its settings are values under
// HKCU\Software\QuorvaneTest\Probe (the environment that it gets is the installer's to choose).
// It appends to the file named by Log how it was started: its working folder, its command line,
// its own path, the show command it was given (or "none") and the kit files it found there with
// their sizes; and writes its whole environment, a variable a line, to Log + ".env". Then it
// holds "_setup.1" open without sharing for HoldMs milliseconds, as a running setup holds its
// archive.
//
// Like a setup that goes on working long after its start:
// - ReadAfter=ms: once the hold is over, waits that long and then reads every file of its
//   folder, recording "after=" and name:size:FNV-1a of each.
// - Spawn=1: leaves the reading to a second process that it starts (recording "spawned"), and
//   ends at once itself.
// - LeaveInTemp=1: leaves files and nested folders in its TEMP, as a setup leaves its engine
//   there, and records "temp=" and whether that worked.
// - Queue=1: queues work for later, as a setup that replaces a file in use does: a rename of
//   TEMP\pending.dll over a file of the system folder at the next restart, and a command that
//   runs TEMP\_ISTMP1.DIR\resume.exe (written in its short form) at the next administrator's
//   logon (RunOnce "QuorvaneProbe"); records "queued=" and whether that worked.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void Append(const char* log, const std::string& text) {
    HANDLE out = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(out);
}

// A setting of the probe's; "" when it is not set.
std::string Setting(const char* name) {
    char value[MAX_PATH] = "";
    DWORD size = sizeof value - 1;
    if (RegGetValueA(HKEY_CURRENT_USER, "Software\\QuorvaneTest\\Probe", name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return "";
    return value;
}

unsigned long Number(const char* name) { return strtoul(Setting(name).c_str(), nullptr, 10); }

// The environment as it was given, a variable a line.
std::string Environment() {
    std::string text;
    char* block = GetEnvironmentStringsA();
    for (const char* v = block; v && *v; v += strlen(v) + 1) text += std::string(v) + "\r\n";
    FreeEnvironmentStringsA(block);
    return text;
}

// Files and nested folders in TEMP, as a setup leaves its engine there; true when all was made.
bool LeaveInTemp() {
    char temp[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    const std::string t = temp;
    bool made = CreateDirectoryA((t + "\\_ISTMP0.DIR").c_str(), nullptr) &&
                CreateDirectoryA((t + "\\_ISTMP0.DIR\\nested").c_str(), nullptr);
    for (const std::string& file : {t + "\\engine.tmp", t + "\\_ISTMP0.DIR\\_INS5576._MP",
                                    t + "\\_ISTMP0.DIR\\nested\\deep.txt"}) {
        HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        made = out != INVALID_HANDLE_VALUE && made;
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    // One of them read-only, as a setup may copy a file from a CD.
    return SetFileAttributesA((t + "\\engine.tmp").c_str(), FILE_ATTRIBUTE_READONLY) && made;
}

// Work queued for later from TEMP; true when all of it was queued.
bool Queue() {
    char temp[MAX_PATH] = "", system[MAX_PATH] = "", resumeShort[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !GetSystemDirectoryA(system, MAX_PATH)) return false;
    const std::string t = temp, pending = t + "\\pending.dll", resume = t + "\\_ISTMP1.DIR\\resume.exe";
    bool made = CreateDirectoryA((t + "\\_ISTMP1.DIR").c_str(), nullptr) != FALSE;
    for (const std::string& file : {pending, resume}) {
        HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        made = out != INVALID_HANDLE_VALUE && made;
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    made = MoveFileExA(pending.c_str(), (std::string(system) + "\\quorvane-probe.dll").c_str(),
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) && made;
    n = GetShortPathNameA(resume.c_str(), resumeShort, MAX_PATH);
    const std::string command = "\"" + (n > 0 && n < MAX_PATH ? std::string(resumeShort) : resume) + "\" /resume";
    HKEY runOnce = nullptr;
    made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, nullptr, 0,
                           KEY_SET_VALUE, nullptr, &runOnce, nullptr) == ERROR_SUCCESS && made;
    if (runOnce) {
        made = RegSetValueExA(runOnce, "QuorvaneProbe", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS && made;
        RegCloseKey(runOnce);
    }
    return made;
}

// Every file of the working folder read whole: "after=name:size:fnv1a;...".
std::string ReadEveryFile() {
    std::string record = "after=";
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA("*", &fd);
    if (find == INVALID_HANDLE_VALUE) return record + "\r\n";
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        HANDLE file = CreateFileA(fd.cFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        unsigned long long size = 0;
        unsigned hash = 2166136261u;
        unsigned char buffer[65536];
        DWORD got = 0;
        while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) {
            for (DWORD i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 16777619u;
            size += got;
        }
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        char line[MAX_PATH + 64];
        snprintf(line, sizeof line, "%s:%s%llu:%08x;", fd.cFileName, file == INVALID_HANDLE_VALUE ? "unreadable" : "",
                 size, hash);
        record += line;
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    return record + "\r\n";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::string logName = Setting("Log");
    if (logName.empty()) return 0;
    const char* log = logName.c_str();
    if (strstr(GetCommandLineA(), " --reader")) {  // the second process of a spawning probe
        Sleep(Number("ReadAfter"));
        Append(log, ReadEveryFile() + "reader-exit\r\n");
        return 0;
    }
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, cwd);
    HANDLE held = CreateFileA("_setup.1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);

    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const std::string show =
        (startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow) : std::string("none");
    std::string record = std::string("cwd=") + cwd + "\r\ncmd=" + GetCommandLineA() + "\r\nexe=" + self +
                         "\r\nshow=" + show + "\r\nfiles=";
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA("*", &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                record += std::string(fd.cFileName) + ":" + std::to_string(fd.nFileSizeLow) + ";";
        } while (FindNextFileA(find, &fd));
        FindClose(find);
    }
    record += "\r\nheld=" + std::string(held != INVALID_HANDLE_VALUE ? "yes" : "no") + "\r\n";
    Append((logName + ".env").c_str(), Environment());
    if (Number("LeaveInTemp")) record += std::string("temp=") + (LeaveInTemp() ? "left" : "failed") + "\r\n";
    if (Number("Queue")) record += std::string("queued=") + (Queue() ? "yes" : "failed") + "\r\n";
    Append(log, record);

    Sleep(Number("HoldMs"));
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (Number("Spawn")) {
        char self[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string command = std::string("\"") + self + "\" --reader";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
        if (started) {
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
        Append(log, started ? "spawned\r\n" : "not spawned\r\n");
    } else if (!Setting("ReadAfter").empty()) {
        Sleep(Number("ReadAfter"));
        Append(log, ReadEveryFile());
    }
    Append(log, "exit\r\n");
    return 0;
}
