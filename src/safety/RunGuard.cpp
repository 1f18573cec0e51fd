#include "safety/RunGuard.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "safety/Trust.h"

namespace safety {

using base::UniqueSecurityDescriptor;

TRunGuard::TRunGuard(const char* name) : name_(name) {
    // Only SYSTEM and Administrators may open it at all: whoever may wait on it receives it when
    // the run that owns it ends, abandoned, and would then hold every later start off for as long
    // as it runs. Every run is elevated (the manifest asks for it). An elevated run makes it owned
    // by Administrators, whatever its token's default owner: under the policy "Default owner for
    // objects created by members of the Administrators group: object creator" that is the user,
    // whose unelevated programs could then make a guard that passes for a run's.
    constexpr char everyRun[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)", elevatedRun[] = "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
    constexpr char prefix[] = "Global\\";
    const std::size_t length = std::strlen(name);
    if (sizeof prefix + length > sizeof global_) return;  // no name of ours is that long: no guard
    std::memcpy(global_, prefix, sizeof prefix - 1);
    std::memcpy(global_ + sizeof prefix - 1, name, length + 1);
    TProcessToken token;
    for (const char* sddl : {token.Elevated() ? elevatedRun : everyRun, everyRun}) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr);
        UniqueSecurityDescriptor held(descriptor);
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
        mutex_.Reset(SecurityCalls.CreateMutexExA(descriptor ? &attributes : nullptr, global_, 0, SYNCHRONIZE | READ_CONTROL));
        // A token that may not give that owner makes none: then as every run does.
        if (mutex_ || GetLastError() != ERROR_INVALID_OWNER) break;
    }
    if (!mutex_) return;
    DWORD taken = WaitForSingleObject(mutex_.Get(), 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) return;  // ours now, for the life of the process
    // Held by another: a run of this program only when a trusted account made it (an elevated
    // run does not take the same user's unelevated programs for one: they could lock it out).
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR ownerDescriptor = nullptr;
    DWORD error = SecurityCalls.GetSecurityInfo(mutex_.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                nullptr, nullptr, nullptr, &ownerDescriptor);
    UniqueSecurityDescriptor ownerHeld(ownerDescriptor);
    anotherRuns_ = taken == WAIT_TIMEOUT && error == ERROR_SUCCESS && IsTrustedRunOwner(owner);
}

void TRunGuard::Announce(HWND taskbarEntry) const {
    if (!taskbarEntry || !mutex_ || anotherRuns_) return;
    SetPropA(taskbarEntry, name_, taskbarEntry);
}

BOOL CALLBACK TRunGuard::FindAnnounced(HWND hwnd, LPARAM param) {
    auto self = reinterpret_cast<const TRunGuard*>(param);
    if (!GetPropA(hwnd, self->name_) || !IsWindowVisible(hwnd)) return TRUE;
    // Any window can carry the mark: only one of a process at this one's integrity level or
    // above is taken for the run.
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (!RunsAtOurIntegrityOrAbove(process)) return TRUE;
    self->found_ = hwnd;
    return FALSE;
}

bool TRunGuard::TryBringRunningForward(UINT bringForward) const {
    if (!bringForward) return false;  // the platform gave no message to ask with: it says that it runs instead
    found_ = nullptr;
    EnumWindows(&FindAnnounced, reinterpret_cast<LPARAM>(this));
    if (!found_) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(found_, &process);
    AllowSetForegroundWindow(process);  // this start was the user's last input: it may pass that on
    return PostMessageA(found_, bringForward, 0, 0) != FALSE;
}

}  // namespace safety
