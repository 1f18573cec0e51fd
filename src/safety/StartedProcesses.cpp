#include "safety/StartedProcesses.h"

#include <utility>

namespace safety {

using base::UniqueJob;
using base::UniqueProcess;

bool TStartedProcesses::TryFollow() {
    if (job_) return true;
    UniqueJob job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!job || !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job.Get(), GetCurrentProcess()))
        return false;
    job_ = std::move(job);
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
