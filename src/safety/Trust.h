// Whom a program that runs with administrator rights trusts: the owners of what it finds, the
// token it runs with, the processes it talks to.
#pragma once
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include "base/Handles.h"

namespace safety {

// The platform's security calls. Tests replace them to show each answer a platform can give.
struct TSecurityCalls {
    BOOL(WINAPI* GetVolumeInformationByHandle)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
    // What kind of device a volume is on (a network file system, a remote device).
    NTSTATUS(NTAPI* NtQueryVolumeInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);
    DWORD(WINAPI* GetSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                   PSECURITY_DESCRIPTOR*);
    DWORD(WINAPI* SetSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
    BOOL(WINAPI* GetTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    // Every file and folder that the safeguards make or open by name relative to a held folder.
    NTSTATUS(NTAPI* NtCreateFile)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                  ULONG, ULONG, ULONG, PVOID, ULONG);
    // What an open entry is (its attributes, its number of names, where it is), and what is done
    // to it through its handle (its attributes changed, its name deleted).
    NTSTATUS(NTAPI* NtQueryInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    NTSTATUS(NTAPI* NtSetInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    // The one-run guard, made with its security or opened where it is there.
    HANDLE(WINAPI* CreateMutexExA)(LPSECURITY_ATTRIBUTES, LPCSTR, DWORD, DWORD);
};
extern TSecurityCalls SecurityCalls;

// What this process's token says of it: its user and default owner, whether it is an elevated
// administrator's token, and its integrity level.
class TProcessToken {
public:
    TProcessToken();
    // True when its user and default owner were read, and its elevation and integrity level
    // where the platform has them.
    bool Read() const { return read_; }
    // Why the token could not be read: the platform's error.
    DWORD ReadError() const { return readError_; }
    PSID User() { return reinterpret_cast<TOKEN_USER*>(user_)->User.Sid; }
    PSID Owner() { return reinterpret_cast<TOKEN_OWNER*>(owner_)->Owner; }
    // Not elevated where the platform cannot tell (it has no elevation).
    bool Elevated() const { return elevated_; }
    bool HighIntegrity() const { return integrityKnown_ && integrity_ >= SECURITY_MANDATORY_HIGH_RID; }

private:
    bool read_ = false, elevated_ = false, integrityKnown_ = false;
    DWORD integrity_ = 0, readError_ = ERROR_SUCCESS;
    alignas(void*) BYTE user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(void*) BYTE owner_[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
};

// S-1-5-18 (SYSTEM), S-1-5-32-544 (Administrators) and S-1-16-12288 (the mandatory label High).
PSID SystemSid();
PSID AdministratorsSid();
PSID HighLabelSid();

// SYSTEM, the Administrators group, and the user and the default owner of this process's token:
// the owners of a folder that this program may use.
bool IsTrustedOwner(PSID owner);
// The owners of an object that marks another run of this program: SYSTEM and the Administrators
// group (an elevated run gives its objects that owner); where this process's token is not
// elevated, also its default owner and its user. An elevated run takes nothing else for a run's,
// not even its own default owner, which may be the user whose unelevated programs share it.
bool IsTrustedRunOwner(PSID owner);
// True when the process runs at this process's integrity level or above; also where the platform
// keeps no integrity levels (neither can be read). False when only its level cannot be read.
bool RunsAtOurIntegrityOrAbove(DWORD processId);

// A key of HKEY_LOCAL_MACHINE, which only administrators change, opened for reading (view: the
// registry of the machine's own width, KEY_WOW64_64KEY, or the one of this process's, 0); empty
// when it cannot be opened, with the platform's answer in answer where given.
base::UniqueKey MachineKey(const WCHAR* path, REGSAM view = 0, LONG* answer = nullptr);

}  // namespace safety
