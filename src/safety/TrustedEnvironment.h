// The environment that a program running with administrator rights hands on to what it starts.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace safety {

// An environment that nobody without administrator rights chose. Windows builds a process's own
// environment from the user's profile (HKCU\Environment, HKCU\Volatile Environment), which the
// same user's unelevated programs can write; an elevated program that passed it on would let
// them choose TEMP and TMP (where a setup unpacks and starts its engine), PATH, ComSpec, windir
// and everything else that elevated code trusts.
class TTrustedEnvironment {
public:
    // The machine's variables, as the platform defines them for a process of no user (the
    // Windows folder as the system knows it, the system's variables of HKEY_LOCAL_MACHINE, the
    // computer's name, the folders shared by every user and the program folders); the account's
    // own that a program may look up (USERNAME, USERDOMAIN, USERPROFILE, HOMEDRIVE, HOMEPATH,
    // APPDATA, LOCALAPPDATA), from this process's token and from the machine's list of
    // profiles; and TEMP and TMP naming temp. Only administrators change any of it. False, with
    // the platform's error code in error, when it cannot be built.
    bool TryBuild(const std::string& temp, DWORD& error);
    // The Unicode environment block (for CREATE_UNICODE_ENVIRONMENT), sorted by name as the
    // platform sorts one; null before TryBuild succeeded.
    const WCHAR* Block() const { return block_.empty() ? nullptr : block_.data(); }

private:
    std::vector<WCHAR> block_;
};

}  // namespace safety
