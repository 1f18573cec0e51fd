// One run at a time, machine-wide, for a program whose runs would destroy each other's work.
#pragma once
#include <windows.h>

#include "base/Handles.h"

namespace safety {

class TRunGuard {
public:
    // Takes the mutex "Global\<name>" (global: runs in other sessions count too) and keeps it
    // for the life of the process. name must be the program's own: a product, a purpose and a
    // GUID. Only SYSTEM and Administrators may open it. Another run holds it when it owns a
    // mutex of that name that a trusted account made (SYSTEM, Administrators, or this process's
    // user where this process is not elevated). A mutex that cannot be made or opened, or one
    // that someone else made first, keeps nobody from running: the guard then guards nothing
    // rather than locking the user out.
    explicit TRunGuard(const char* name);
    TRunGuard(const TRunGuard&) = delete;
    TRunGuard& operator=(const TRunGuard&) = delete;

    bool AnotherRuns() const { return anotherRuns_; }
    // Marks this run's taskbar entry as the window that another start brings forward. Only a
    // start at this run's integrity level or above can reach it (no message filter is opened to
    // lower levels, whose programs could otherwise pull the window forward while the user types
    // elsewhere).
    void Announce(HWND taskbarEntry) const;
    // Posts bringForward to the run that holds the guard: the marked window of a process at this
    // one's integrity level or above. False when there is none in this session (another session,
    // not shown yet, or closed and finishing its work).
    [[nodiscard]] bool TryBringRunningForward(UINT bringForward) const;

private:
    static BOOL CALLBACK FindAnnounced(HWND hwnd, LPARAM self);
    const char* name_;
    char global_[MAX_PATH];  // "Global\\<name>"
    base::UniqueMutex mutex_;
    bool anotherRuns_ = false;
    mutable HWND found_ = nullptr;
};

}  // namespace safety
