// The environment that a program running with administrator rights hands on to what it starts.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "safety/Refusal.h"

namespace safety {

// The platform's answers that the kit's environment depends on. Tests replace them to show what
// another platform, or another width of the same program, would be told.
struct TEnvironmentCalls {
    // Whether this process is a 32-bit one on a 64-bit Windows (WOW64), into wow64; false, with
    // the platform's error as the last error, when the platform does not tell.
    bool (*RunsUnderWow64)(bool& wow64);
    // The account's names from its SID (fails, for one, for a domain account away from its
    // domain controller).
    BOOL(WINAPI* LookupAccountSidW)(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
};
extern TEnvironmentCalls EnvironmentCalls;

// An environment that nobody without administrator rights chose. Windows builds a process's own
// environment from the user's profile (HKCU\Environment, HKCU\Volatile Environment), which the
// same user's unelevated programs can write; an elevated program that passed it on would let
// them choose TEMP and TMP (where a setup unpacks and starts its engine), PATH, ComSpec, windir
// and everything else that elevated code trusts.
class TTrustedEnvironment {
public:
    // Variable by variable as Windows makes a process's environment, from what only
    // administrators change: the machine's own variables first (the Windows folder as the
    // system knows it, the computer's name, the folders shared by every user, the program
    // folders), then the system's variables of HKEY_LOCAL_MACHINE, each text that names others
    // expanded against everything set so far; then the account's own that a program may look up
    // (USERNAME, USERDOMAIN from the token's user, or from its logon session where the account
    // cannot be looked up; USERPROFILE, HOMEDRIVE, HOMEPATH, APPDATA, LOCALAPPDATA from the
    // machine's list of profiles); and TEMP and TMP naming temp. The processor and the program
    // folders are the ones Windows gives this process itself: for a 32-bit process on 64-bit
    // Windows, PROCESSOR_ARCHITECTURE x86 with PROCESSOR_ARCHITEW6432 naming the machine's
    // processor, and the "(x86)" program folders, which Windows leaves as they are for a child of
    // the same width. False when it cannot be built.
    [[nodiscard]] bool TryBuild(const std::string& temp);
    // Why the last TryBuild answered false: the platform's refusal.
    TRefusal Refusal() const { return refusal_; }
    // The Unicode environment block (for CREATE_UNICODE_ENVIRONMENT), sorted by name as the
    // platform sorts one; null before TryBuild succeeded.
    const WCHAR* Block() const { return block_.empty() ? nullptr : block_.data(); }

private:
    std::vector<WCHAR> block_;
    TRefusal refusal_;
};

// text (length characters) into expanded as Windows expands a text of the machine's (a
// REG_EXPAND_SZ value) for a process of no user: each %NAME% that names one of the machine's own
// variables or one of its list, as TryBuild sets them, in the machine's own width, replaced by
// its value. Nothing of this process's environment, which is its user's, is read. False where a
// %NAME% names none of them (it stays as written), or where the machine's width cannot be told
// (the whole text stays as written).
[[nodiscard]] bool ExpandAsTheMachine(const WCHAR* text, std::size_t length, std::vector<WCHAR>& expanded);

}  // namespace safety
