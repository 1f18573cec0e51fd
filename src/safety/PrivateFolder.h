// Private folders and the entries in them, for a program that runs with administrator rights.
//
// A folder that such a program writes into and deletes from must be its own: made by it, not a
// link to somewhere else, and changeable by no one else while the program uses it. An entry in it
// must be what its name says: a name of this folder, not a link and not a second name of a file
// elsewhere.
#pragma once
#include <windows.h>
#include <aclapi.h>

#include <string>

#include "base/Handles.h"

namespace safety {

// The platform's security calls. Tests replace them to show each answer a platform can give.
struct TSecurityCalls {
    BOOL(WINAPI* GetVolumeInformationByHandle)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
    DWORD(WINAPI* GetSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                   PSECURITY_DESCRIPTOR*);
    DWORD(WINAPI* SetSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
    BOOL(WINAPI* GetTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
};
extern TSecurityCalls SecurityCalls;

// SYSTEM, the Administrators group, and the user and the default owner of this process's token.
bool IsTrustedOwner(PSID owner);

// The security of a private folder, inherited by all that is made inside it: a protected DACL
// that gives full access to SYSTEM and Administrators, and to this process's user only when its
// token is not an elevated administrator's (the same user's unelevated programs are kept out of
// what an elevated one writes and starts); nothing to anyone else. Where the process runs at High
// integrity or above, also the mandatory label High with no write-up. Empty (Attributes() null)
// when the token cannot be read.
class TPrivateAccess {
public:
    TPrivateAccess();
    TPrivateAccess(const TPrivateAccess&) = delete;
    TPrivateAccess& operator=(const TPrivateAccess&) = delete;

    PACL Dacl() { return built_ ? reinterpret_cast<PACL>(dacl_) : nullptr; }
    // For creating a folder with it from the start.
    SECURITY_ATTRIBUTES* Attributes() { return built_ ? &attributes_ : nullptr; }

private:
    bool built_ = false;
    alignas(DWORD) BYTE dacl_[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    alignas(DWORD) BYTE sacl_[sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) + SECURITY_MAX_SID_SIZE];
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

// A folder held open by this process: while it is held nobody can rename, delete or replace it,
// and its entries are made, examined and deleted through the hold, never by a path that a link
// could turn elsewhere. The hold shares reading only, so it cannot be taken while anyone else
// has the folder open for adding entries, deleting or renaming, and it leaves a program started
// in the folder free to make it its working folder.
class TPrivateFolder {
public:
    TPrivateFolder() = default;
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // Holds the folder that is already at path. False, holding nothing, when there is none, when
    // path is no folder itself (a file, a junction, a symbolic link, a mount point) or when the
    // hold cannot be taken.
    bool TryOpen(const std::string& path);
    // Makes a new folder at path with TPrivateAccess's security from the start and holds it.
    // False, holding nothing, when anything is already at path, or when the new folder cannot be
    // held, is owned by someone untrusted or cannot be given that security (forgiven only on a
    // platform or volume that keeps no file security, where there is none to give).
    bool TryCreate(const std::string& path);

    bool Held() const { return static_cast<bool>(handle_); }
    std::string Path() const { return path_; }

    // name as a new file in the held folder, open for reading and writing and shared with no one;
    // empty when it cannot be made (the name is taken, even by a link; no folder is held).
    base::UniqueFile TryNewFile(const std::string& name);
    // Deletes name when it is a file of the held folder's own: no folder, no reparse point and no
    // second name (hard link). The file examined is the file deleted. True when it was deleted.
    bool TryDeleteOwn(const std::string& name);
    // Lets go of the folder and removes it, which the platform does only while it is empty.
    // True when it was removed.
    bool TryRemove();

private:
    bool SetPath(const std::string& path);  // false when it does not fit
    bool Hold(const std::string& path, DWORD access);

    char path_[MAX_PATH] = "";
    base::UniqueFile handle_;
};

}  // namespace safety
