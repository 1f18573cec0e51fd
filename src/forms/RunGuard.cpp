#include "forms/RunGuard.h"

#include <aclapi.h>
#include <sddl.h>

#include "forms/Forms.h"
#include "forms/Security.h"

namespace forms {

TRunGuard::TRunGuard(const char* name) : name_(name) {
    // Everyone may wait on it and read who made it, so that an elevated run and one that is not
    // elevated (or another user's) find each other; only SYSTEM and Administrators may do more.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120000;;;WD)",
                                                         SDDL_REVISION_1, &descriptor, nullptr);
    UniqueLocal held(descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    std::string global = std::string("Global\\") + name;
    mutex_.Reset(CreateMutexExA(descriptor ? &attributes : nullptr, global.c_str(), 0, SYNCHRONIZE | READ_CONTROL));
    if (!mutex_) return;
    DWORD taken = WaitForSingleObject(mutex_.Get(), 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) return;  // ours now, for the life of the process
    // Held by another: a run of this program only when a trusted account made it.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR ownerDescriptor = nullptr;
    DWORD error = GetSecurityInfo(mutex_.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                  nullptr, &ownerDescriptor);
    UniqueLocal ownerHeld(ownerDescriptor);
    anotherRuns_ = taken == WAIT_TIMEOUT && error == ERROR_SUCCESS && IsTrustedOwner(owner);
}

void TRunGuard::Announce(HWND taskbarEntry) const {
    if (!taskbarEntry || !mutex_ || anotherRuns_) return;
    SetPropA(taskbarEntry, name_, taskbarEntry);
    ChangeWindowMessageFilterEx(taskbarEntry, TApplication::BringForwardMessage(), MSGFLT_ALLOW, nullptr);
}

BOOL CALLBACK TRunGuard::FindAnnounced(HWND hwnd, LPARAM param) {
    auto self = reinterpret_cast<const TRunGuard*>(param);
    if (!GetPropA(hwnd, self->name_) || !IsWindowVisible(hwnd)) return TRUE;
    self->found_ = hwnd;
    return FALSE;
}

bool TRunGuard::BringRunningForward() const {
    found_ = nullptr;
    EnumWindows(&FindAnnounced, reinterpret_cast<LPARAM>(this));
    if (!found_) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(found_, &process);
    AllowSetForegroundWindow(process);  // this start was the user's last input: it may pass that on
    return PostMessageA(found_, TApplication::BringForwardMessage(), 0, 0) != FALSE;
}

}  // namespace forms
