// Stands in for the kit's Setup.exe in launch tests. Appends to the file named by
// QUORVANE_PROBE_LOG how it was started: its working folder, its command line, its own path, the
// show command it was given (or "none") and the kit files it found there with their sizes. Then it holds "_setup.1" open without sharing for
// QUORVANE_PROBE_HOLD_MS milliseconds, as a running setup holds its archive.
//
// Like a setup that goes on working long after its start:
// - QUORVANE_PROBE_READ_AFTER=ms: once the hold is over, waits that long and then reads every
//   file of its folder, recording "after=" and name:size:FNV-1a of each.
// - QUORVANE_PROBE_SPAWN=1: leaves the reading to a second process that it starts (recording
//   "spawned"), and ends at once itself.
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

unsigned long Number(const char* name) {
    char value[32] = "";
    return GetEnvironmentVariableA(name, value, sizeof value) ? strtoul(value, nullptr, 10) : 0;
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
    char log[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("QUORVANE_PROBE_LOG", log, MAX_PATH)) return 0;
    if (strstr(GetCommandLineA(), " --reader")) {  // the second process of a spawning probe
        Sleep(Number("QUORVANE_PROBE_READ_AFTER"));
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
    Append(log, record);

    Sleep(Number("QUORVANE_PROBE_HOLD_MS"));
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (Number("QUORVANE_PROBE_SPAWN")) {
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
    } else if (GetEnvironmentVariableA("QUORVANE_PROBE_READ_AFTER", nullptr, 0)) {
        Sleep(Number("QUORVANE_PROBE_READ_AFTER"));
        Append(log, ReadEveryFile());
    }
    Append(log, "exit\r\n");
    return 0;
}
