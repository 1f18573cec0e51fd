// Private folders and the entries in them, for a program that runs with administrator rights.
//
// A folder that such a program writes into and deletes from must be its own: not a link to
// somewhere else, owned by someone the program trusts, and changeable by no one else while the
// program uses it. An entry in it must be what its name says: a name of this folder, not a link
// and not a second name of a file elsewhere.
#pragma once
#include <windows.h>
#include <aclapi.h>

#include <string>

namespace forms {

// The platform's security calls. Tests replace them to show each answer a platform can give.
struct TSecurityCalls {
    BOOL(WINAPI* GetVolumeInformationByHandle)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
    DWORD(WINAPI* GetSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                   PSECURITY_DESCRIPTOR*);
    DWORD(WINAPI* SetSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
};
extern TSecurityCalls SecurityCalls;

// SYSTEM, the Administrators group, and the user and the default owner of this process's token.
bool IsTrustedOwner(PSID Owner);

// The security of a private folder: a protected DACL that gives full access, inherited by all
// that is made inside, to SYSTEM, Administrators and this process's user, and nothing to anyone
// else. Empty (Attributes() null) when this process's user cannot be read.
class TPrivateAccess {
public:
    TPrivateAccess();
    TPrivateAccess(const TPrivateAccess&) = delete;
    TPrivateAccess& operator=(const TPrivateAccess&) = delete;

    PACL Dacl() { return built_ ? reinterpret_cast<PACL>(acl_) : nullptr; }
    // For creating a folder with it from the start.
    SECURITY_ATTRIBUTES* Attributes() { return built_ ? &attributes_ : nullptr; }

private:
    bool built_ = false;
    alignas(DWORD) BYTE acl_[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

// True when Path is a folder itself (no reparse point: no junction, symbolic link or mount
// point), its owner is trusted, and it now has Access's security. Also true for such a folder
// on a volume or platform that keeps no file security, where there is nothing to check or to
// give. False whenever a check cannot be made.
bool MakePrivateFolder(const std::string& Path, TPrivateAccess& Access);

// The entries of a folder, told apart from names that lead elsewhere.
class TFolderEntries {
public:
    explicit TFolderEntries(const std::string& Folder);
    // Deletes Folder\Name when it is a file of the folder's own: no reparse point, no second name
    // (hard link), and opened, it is that name in that folder, not a file elsewhere that a link
    // leads to. The file examined is the file deleted. True when it was deleted.
    bool DeleteOwn(const std::string& Name);

private:
    char folder_[MAX_PATH] = "";   // empty when the folder's path is too long
    bool resolved_ = false;        // name_ has been looked up
    WCHAR name_[MAX_PATH + 1] = L"";  // where the folder is on its volume; empty when unknown
};

}  // namespace forms
