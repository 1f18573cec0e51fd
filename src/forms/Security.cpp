// Nothing here allocates or raises: paths are checked against MAX_PATH and kept in fixed buffers.
#include "forms/Security.h"

#include <cstring>

#include "forms/Handles.h"

namespace forms {

TSecurityCalls SecurityCalls = {::GetVolumeInformationByHandleW, ::GetSecurityInfo, ::SetSecurityInfo};

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The name itself, never what a link or mount point leads to; folders open too.
constexpr DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// S-1-5-18 (SYSTEM) and S-1-5-32-544 (Administrators), laid out as the platform lays out a SID.
struct TFixedSid {
    BYTE Revision, SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY Authority;
    DWORD SubAuthority[2];
    PSID Get() const { return const_cast<TFixedSid*>(this); }
};
constexpr TFixedSid kSystem = {SID_REVISION, 1, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID, 0}};
constexpr TFixedSid kAdministrators = {SID_REVISION, 2, SECURITY_NT_AUTHORITY,
                                       {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

// The answers of a platform or volume that keeps no file security, as opposed to a refusal.
bool NoSecurityHere(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED; }

bool IsPlainFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

HANDLE OpenItself(const char* path, DWORD access) {
    return CreateFileA(path, access, kShareAll, nullptr, OPEN_EXISTING, kOpenItself, nullptr);
}

// The user and the default owner of this process's token.
class TTokenSids {
public:
    TTokenSids() {
        HANDLE opened = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return;
        UniqueFile token(opened);
        DWORD size = 0;
        read_ = GetTokenInformation(token.Get(), TokenUser, user_, sizeof user_, &size) &&
                GetTokenInformation(token.Get(), TokenOwner, owner_, sizeof owner_, &size);
    }
    bool Read() const { return read_; }
    PSID User() { return reinterpret_cast<TOKEN_USER*>(user_)->User.Sid; }
    PSID Owner() { return reinterpret_cast<TOKEN_OWNER*>(owner_)->Owner; }

private:
    bool read_ = false;
    alignas(void*) BYTE user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(void*) BYTE owner_[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
};

// The attributes and the number of names of an open file or folder. (Not GetFileInformationByHandle:
// the volume's serial number that it also reads is slow to come by on some platforms.)
bool ReadInfo(HANDLE h, DWORD& attributes, DWORD& names) {
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        return false;
    attributes = basic.FileAttributes;
    names = standard.NumberOfLinks;
    return true;
}

// Where an open file or folder really is ("\\?\C:\..."), into buffer; 0 when that cannot be told.
DWORD FinalPath(HANDLE h, char* buffer, DWORD size) {
    DWORD length = GetFinalPathNameByHandleA(h, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length < size ? length : 0;
}

}  // namespace

bool IsTrustedOwner(PSID Owner) {
    if (!Owner) return false;
    if (EqualSid(Owner, kSystem.Get()) || EqualSid(Owner, kAdministrators.Get())) return true;
    TTokenSids token;
    return token.Read() && (EqualSid(Owner, token.User()) || EqualSid(Owner, token.Owner()));
}

TPrivateAccess::TPrivateAccess() {
    TTokenSids token;
    PACL acl = reinterpret_cast<PACL>(acl_);
    constexpr DWORD inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    built_ = token.Read() && InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
             AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, kSystem.Get()) &&
             AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, kAdministrators.Get()) &&
             AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, token.User()) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
}

bool MakePrivateFolder(const std::string& Path) {
    // The attributes of the name, and then of what was opened: Windows shows a link's reparse
    // point on the handle of the link itself, Wine only on the name.
    if (Path.size() >= MAX_PATH || !IsPlainFolder(GetFileAttributesA(Path.c_str()))) return false;
    UniqueFile folder(OpenItself(Path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES));
    DWORD attributes = 0, names = 0;
    if (!folder || !ReadInfo(folder.Get(), attributes, names) || !IsPlainFolder(attributes)) return false;

    // FAT and the like keep no owner and no access list: there is nothing to check or to give.
    DWORD flags = 0;
    if (SecurityCalls.GetVolumeInformationByHandle(folder.Get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        if (!(flags & FILE_PERSISTENT_ACLS)) return true;
    } else if (!NoSecurityHere(GetLastError())) {
        return false;
    }

    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = SecurityCalls.GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                nullptr, nullptr, nullptr, &descriptor);
    UniqueLocal held(descriptor);
    if (error != ERROR_SUCCESS) return NoSecurityHere(error);
    if (!IsTrustedOwner(owner)) return false;

    TPrivateAccess access;
    if (!access.Dacl()) return false;
    error = SecurityCalls.SetSecurityInfo(folder.Get(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, access.Dacl(), nullptr);
    return error == ERROR_SUCCESS || NoSecurityHere(error);
}

TFolderEntries::TFolderEntries(const std::string& Folder) {
    if (Folder.size() >= MAX_PATH) return;
    std::memcpy(folder_, Folder.c_str(), Folder.size() + 1);
    UniqueFile folder(OpenItself(folder_, FILE_READ_ATTRIBUTES));
    if (folder && !FinalPath(folder.Get(), finalPath_, sizeof finalPath_)) finalPath_[0] = 0;
}

TEntryKind TFolderEntries::Kind(const std::string& Name) const {
    // folder_ + "\" + Name, and where that must really lead: finalPath_ + "\" + Name.
    char path[MAX_PATH], expected[sizeof finalPath_ + MAX_PATH];
    const std::size_t folderLength = std::strlen(folder_), finalLength = std::strlen(finalPath_);
    if (!finalLength || folderLength + 1 + Name.size() >= sizeof path) return ekElsewhere;
    std::memcpy(path, folder_, folderLength);
    path[folderLength] = '\\';
    std::memcpy(path + folderLength + 1, Name.c_str(), Name.size() + 1);
    std::memcpy(expected, finalPath_, finalLength);
    expected[finalLength] = '\\';
    std::memcpy(expected + finalLength + 1, Name.c_str(), Name.size() + 1);

    UniqueFile entry(OpenItself(path, FILE_READ_ATTRIBUTES));
    if (!entry) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ekMissing : ekElsewhere;
    }
    DWORD attributes = 0, names = 0;
    if (!ReadInfo(entry.Get(), attributes, names) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ekElsewhere;
    // A file with a second name is also a file elsewhere (a hard link). Some platforms count a
    // folder's sub-folders as its names, so only files are asked.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && names > 1) return ekElsewhere;
    char actual[sizeof expected];
    DWORD actualLength = FinalPath(entry.Get(), actual, sizeof actual);
    return actualLength && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, actual, static_cast<int>(actualLength),
                                          expected, -1) == CSTR_EQUAL
               ? ekOwn
               : ekElsewhere;
}

}  // namespace forms
