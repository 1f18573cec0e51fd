#include "safety/StartedProcesses.h"

#include <utility>

namespace safety {

TProcessCalls ProcessCalls = {::CreateProcessW};

using base::UniqueJob;
using base::UniqueProcess;

bool TStartedProcesses::TryFollow() {
    if (job_) return true;
    // Jobs nest from Windows 8 (6.2) on. Before, a process in a job can put none of its children
    // into a job of its own: joining one there would break a setup that does.
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    const DWORDLONG atLeast = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL),
                                                  VER_MINORVERSION, VER_GREATER_EQUAL);
    if (!VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, atLeast)) return false;
    UniqueJob job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!job || !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job.Get(), GetCurrentProcess()))
        return false;
    job_ = std::move(job);
    return true;
}

namespace {

// text in UTF-16 into wide (with its terminating null); false when it does not fit.
bool Widen(const std::string& text, WCHAR* wide, int size) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide, size) > 0;
}

}  // namespace

bool TStartedProcesses::TryStart(const std::string& path, const std::string& folder, int show,
                                 const WCHAR* environment) {
    WCHAR program[MAX_PATH], directory[MAX_PATH], commandLine[MAX_PATH + 2];
    refusal_ = {TRefusal::kPlatform, ERROR_FILENAME_EXCED_RANGE};
    if (!Widen(path, program, MAX_PATH) || !Widen(folder, directory, MAX_PATH)) return false;
    // The command line a program started by the shell gets: its own path, quoted.
    const std::size_t length = std::char_traits<WCHAR>::length(program);
    commandLine[0] = L'"';
    std::char_traits<WCHAR>::copy(commandLine + 1, program, length);
    commandLine[length + 1] = L'"';
    commandLine[length + 2] = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION started = {};
    // A program that asks for more rights than this process has (ERROR_ELEVATION_REQUIRED) fails
    // like any other: the shell's elevation would look the program's class up again in the
    // user's own classes.
    if (!ProcessCalls.CreateProcessW(program, commandLine, nullptr, nullptr, FALSE,
                                     environment ? CREATE_UNICODE_ENVIRONMENT : 0,
                                     const_cast<WCHAR*>(environment), directory, &startup, &started)) {
        refusal_.error = GetLastError();
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    unfollowed_ = unfollowed_ || !job_;
    return true;
}

DWORD TStartedProcesses::OpenRunning(UniqueProcess* handles, DWORD count, bool& running) const {
    running = false;
    if (!job_) return 0;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[MAXIMUM_WAIT_OBJECTS * 4];
    } ids = {};
    // A list that does not fit still says how many there are, and gives the first ones.
    if (!QueryInformationJobObject(job_.Get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return 0;
    const DWORD self = GetCurrentProcessId();
    running = ids.list.NumberOfAssignedProcesses > 1;
    DWORD opened = 0;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        const DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        if (id == self) continue;
        running = true;
        if (opened == count) break;
        UniqueProcess process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        // The number may already belong to another process: only one of the job is waited for.
        BOOL inJob = FALSE;
        if (process && IsProcessInJob(process.Get(), job_.Get(), &inJob) && inJob) handles[opened++] = std::move(process);
    }
    return opened;
}

bool TStartedProcesses::Running() const {
    bool running = false;
    OpenRunning(nullptr, 0, running);
    return running;
}

void TStartedProcesses::WaitUntilEnded() const {
    for (;;) {
        UniqueProcess processes[MAXIMUM_WAIT_OBJECTS - 1];
        bool running = false;
        const DWORD count = OpenRunning(processes, MAXIMUM_WAIT_OBJECTS - 1, running);
        if (!running) return;
        HANDLE handles[MAXIMUM_WAIT_OBJECTS - 1];
        for (DWORD i = 0; i < count; ++i) handles[i] = processes[i].Get();
        // Until one of them ends (the list is then read anew: it may have started others, which
        // belong to the job from their start), or a message is sent here. A process that could
        // not be opened is looked for again after a while.
        const DWORD wait = MsgWaitForMultipleObjects(count, handles, FALSE, count ? INFINITE : 500, QS_SENDMESSAGE);
        if (wait == WAIT_OBJECT_0 + count) {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // handles what was sent
        } else if (wait == WAIT_FAILED) {
            Sleep(500);
        }
    }
}

}  // namespace safety
