// The processes that a program starts, followed until the last of them has ended.
#pragma once
#include <windows.h>

#include <string>

#include "base/Handles.h"
#include "safety/Refusal.h"

namespace safety {

// The platform's process call. Tests replace it to show each answer a platform can give.
struct TProcessCalls {
    BOOL(WINAPI* CreateProcessW)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                 LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
};
extern TProcessCalls ProcessCalls;

// Every process that this process starts once Follow() has been called, and every process that
// those start in turn: a job object that this process joins itself. The job limits nothing and
// ends nothing (closing it, or the end of this process, leaves them running); a process started
// to break away from it may do so, and is then no longer followed.
class TStartedProcesses {
public:
    TStartedProcesses() = default;
    TStartedProcesses(const TStartedProcesses&) = delete;
    TStartedProcesses& operator=(const TStartedProcesses&) = delete;

    // From now on. False where the platform cannot follow them (before Windows 8, where jobs do
    // not nest, or where this process is already in a job that may not be nested); processes
    // started then are not waited for.
    [[nodiscard]] bool TryFollow();
    // Starts the program at path (a full path) in folder, shown with show, with environment (a
    // Unicode block; null: this process's own), inheriting no handle. Nothing that any user can
    // set decides what runs: not the shell's file associations (HKEY_CLASSES_ROOT, which merges
    // the user's own classes over the machine's). A program that needs more rights than this
    // process has is not started. False when it could not be started.
    [[nodiscard]] bool TryStart(const std::string& path, const std::string& folder, int show, const WCHAR* environment);
    // Why the last TryStart answered false: the platform's refusal.
    TRefusal Refusal() const { return refusal_; }
    // True while any of them runs.
    bool Running() const;
    // True once a program was started that is not followed (the platform could not): it may still
    // run, unseen, and hold what it uses.
    bool Unfollowed() const { return unfollowed_; }
    // Returns when none of them runs any more. Takes no input and no processor time meanwhile:
    // only messages sent to this thread's windows are handled (the end of the session among
    // them); posted ones wait in the queue.
    void WaitUntilEnded() const;

private:
    // Handles to the ones that run now, as many as fit (at most count); their number. running is
    // set when any runs, also one that could not be opened.
    DWORD OpenRunning(base::UniqueProcess* handles, DWORD count, bool& running) const;

    base::UniqueJob job_;
    bool unfollowed_ = false;
    TRefusal refusal_;
};

}  // namespace safety
