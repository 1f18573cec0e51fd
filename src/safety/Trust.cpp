// Nothing here allocates or raises.
#include "safety/Trust.h"

#include "base/Handles.h"

namespace safety {

using base::UniqueProcess;
using base::UniqueToken;

TSecurityCalls SecurityCalls = {::GetVolumeInformationByHandleW, ::NtQueryVolumeInformationFile, ::GetSecurityInfo,
                                ::SetSecurityInfo, ::GetTokenInformation, ::NtCreateFile, ::NtQueryInformationFile,
                                ::NtSetInformationFile, ::CreateMutexExA};

namespace {

// A SID of at most two sub-authorities, laid out as the platform lays out a SID.
struct TFixedSid {
    BYTE Revision, SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY Authority;
    DWORD SubAuthority[2];
    PSID Get() const { return const_cast<TFixedSid*>(this); }
};
constexpr TFixedSid kSystem = {SID_REVISION, 1, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID, 0}};
constexpr TFixedSid kAdministrators = {SID_REVISION, 2, SECURITY_NT_AUTHORITY,
                                       {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};
constexpr TFixedSid kHighLabel = {SID_REVISION, 1, SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_HIGH_RID, 0}};

// The integrity level (the label's last sub-authority) of a token; false, with the platform's
// answer as the last error, when it cannot be read.
bool ReadIntegrity(HANDLE token, DWORD& level) {
    alignas(void*) BYTE label[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!SecurityCalls.GetTokenInformation(token, TokenIntegrityLevel, label, sizeof label, &size)) return false;
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label)->Label.Sid;
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) < 1) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
    return true;
}

bool ReadProcessIntegrity(HANDLE process, DWORD& level) {
    UniqueToken token;
    return OpenProcessToken(process, TOKEN_QUERY, token.Put()) && ReadIntegrity(token.Get(), level);
}

}  // namespace

PSID SystemSid() { return kSystem.Get(); }
PSID AdministratorsSid() { return kAdministrators.Get(); }
PSID HighLabelSid() { return kHighLabel.Get(); }

TProcessToken::TProcessToken() {
    UniqueToken token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) {
        readError_ = GetLastError();
        return;
    }
    DWORD size = 0;
    read_ = SecurityCalls.GetTokenInformation(token.Get(), TokenUser, user_, sizeof user_, &size) &&
            SecurityCalls.GetTokenInformation(token.Get(), TokenOwner, owner_, sizeof owner_, &size);
    if (!read_) {
        readError_ = GetLastError();
        return;
    }
    // Elevation and integrity are not known where the platform has neither (it does not know the
    // question). Refused where it has them, the token is not read: taken as not elevated, it
    // would open what is made for an elevated token to the same user's unelevated programs.
    TOKEN_ELEVATION elevation = {};
    const bool elevationKnown =
        SecurityCalls.GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size);
    elevated_ = elevationKnown && elevation.TokenIsElevated;
    integrityKnown_ = (elevationKnown || GetLastError() == ERROR_INVALID_PARAMETER) && ReadIntegrity(token.Get(), integrity_);
    if (!integrityKnown_ && GetLastError() != ERROR_INVALID_PARAMETER) {
        read_ = false;
        readError_ = GetLastError();
    }
    // A platform with integrity levels has elevation too: one of them unknown is a refusal.
    if (read_ && elevationKnown != integrityKnown_) {
        read_ = false;
        readError_ = ERROR_INVALID_PARAMETER;
    }
}

base::UniqueKey MachineKey(const WCHAR* path, REGSAM view, LONG* answer) {
    base::UniqueKey key;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, key.Put());
    if (opened != ERROR_SUCCESS) key.Reset();
    if (answer) *answer = opened;
    return key;
}

bool IsTrustedOwner(PSID owner) {
    if (!owner) return false;
    if (EqualSid(owner, SystemSid()) || EqualSid(owner, AdministratorsSid())) return true;
    TProcessToken token;
    return token.Read() && (EqualSid(owner, token.User()) || EqualSid(owner, token.Owner()));
}

bool IsTrustedRunOwner(PSID owner) {
    if (!owner) return false;
    if (EqualSid(owner, SystemSid()) || EqualSid(owner, AdministratorsSid())) return true;
    // An elevated run makes its objects owned by Administrators, and takes nothing else for a
    // run's: its default owner may be the user, as the same user's unelevated programs' is. A run
    // without elevation makes them with its default owner, or they are its user's.
    TProcessToken token;
    return token.Read() && !token.Elevated() && (EqualSid(owner, token.Owner()) || EqualSid(owner, token.User()));
}

bool RunsAtOurIntegrityOrAbove(DWORD processId) {
    DWORD ours = 0, theirs = 0;
    const bool oursKnown = ReadProcessIntegrity(GetCurrentProcess(), ours);
    UniqueProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    const bool theirsKnown = process && ReadProcessIntegrity(process.Get(), theirs);
    if (!oursKnown) return !theirsKnown;
    return theirsKnown && theirs >= ours;
}

}  // namespace safety
