// One run at a time, machine-wide, for a program whose runs would destroy each other's work.
#pragma once
#include <windows.h>

#include <string>

#include "forms/Handles.h"

namespace forms {

class TRunGuard {
public:
    // Takes the mutex "Global\<name>" (global: runs in other sessions count too) and keeps it
    // for the life of the process. name must be the program's own: a product, a purpose and a
    // GUID. Another run holds it when it owns a mutex of that name that a trusted account made
    // (SYSTEM, Administrators, or this process's user). A mutex that cannot be made or opened,
    // or one that someone else made first, keeps nobody from running: the guard then guards
    // nothing rather than locking the user out.
    explicit TRunGuard(const char* name);
    TRunGuard(const TRunGuard&) = delete;
    TRunGuard& operator=(const TRunGuard&) = delete;

    bool AnotherRuns() const { return anotherRuns_; }
    // Marks this run's taskbar entry as the window that another start brings forward, and lets
    // starts at a lower integrity level ask for it.
    void Announce(HWND taskbarEntry) const;
    // Asks the run that holds the guard to come forward; false when it shows no window in this
    // session (another session, not shown yet, or closed and finishing its work).
    bool BringRunningForward() const;

private:
    static BOOL CALLBACK FindAnnounced(HWND hwnd, LPARAM self);
    const char* name_;
    UniqueFile mutex_;
    bool anotherRuns_ = false;
    mutable HWND found_ = nullptr;
};

}  // namespace forms
