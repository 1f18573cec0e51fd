// Nothing here allocates or raises: paths are checked against MAX_PATH and kept in fixed buffers.
#include "forms/Security.h"

#include <cstring>
#include <cwchar>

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

// The path of an open file or folder on its volume ("\\dir\\name": where it really is, whatever
// name it was opened by), into path; false when it cannot be told or does not fit.
bool VolumePath(HANDLE h, WCHAR (&path)[MAX_PATH + 1]) {
    union {
        FILE_NAME_INFO info;
        BYTE bytes[sizeof(FILE_NAME_INFO) + sizeof path];
    } buffer;
    if (!GetFileInformationByHandleEx(h, FileNameInfo, &buffer, sizeof buffer)) return false;
    const std::size_t length = buffer.info.FileNameLength / sizeof(WCHAR);
    if (length >= MAX_PATH + 1) return false;
    std::memcpy(path, buffer.info.FileName, length * sizeof(WCHAR));
    path[length] = 0;
    return true;
}

// True unless the volume of h says that it keeps no access lists (FAT and the like).
bool VolumeKeepsSecurity(HANDLE h) {
    DWORD flags = 0;
    return !SecurityCalls.GetVolumeInformationByHandle(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
           (flags & FILE_PERSISTENT_ACLS);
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

bool MakePrivateFolder(const std::string& Path, TPrivateAccess& Access) {
    // The attributes of the name, and then of what was opened: Windows shows a link's reparse
    // point on the handle of the link itself, Wine only on the name.
    if (Path.size() >= MAX_PATH || !IsPlainFolder(GetFileAttributesA(Path.c_str()))) return false;
    UniqueFile folder(OpenItself(Path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES));
    DWORD attributes = 0, names = 0;
    if (!folder || !ReadInfo(folder.Get(), attributes, names) || !IsPlainFolder(attributes)) return false;

    // Each answer short of "done" is forgiven only where there is no file security to keep: on
    // a platform without it ("not supported") or a volume that keeps no access lists, such as
    // FAT, which has no owner to check and takes no access list.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = SecurityCalls.GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                nullptr, nullptr, nullptr, &descriptor);
    UniqueLocal held(descriptor);
    if (error == ERROR_SUCCESS && IsTrustedOwner(owner) && Access.Dacl())
        error = SecurityCalls.SetSecurityInfo(folder.Get(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, Access.Dacl(), nullptr);
    else if (error == ERROR_SUCCESS)
        error = ERROR_ACCESS_DENIED;  // someone else's, or no security could be built for it
    return error == ERROR_SUCCESS || NoSecurityHere(error) || !VolumeKeepsSecurity(folder.Get());
}

TFolderEntries::TFolderEntries(const std::string& Folder) {
    if (Folder.size() < MAX_PATH) std::memcpy(folder_, Folder.c_str(), Folder.size() + 1);
}

bool TFolderEntries::DeleteOwn(const std::string& Name) {
    char path[MAX_PATH];
    const std::size_t folderLength = std::strlen(folder_);
    if (!folderLength || folderLength + 1 + Name.size() >= sizeof path) return false;
    std::memcpy(path, folder_, folderLength);
    path[folderLength] = '\\';
    std::memcpy(path + folderLength + 1, Name.c_str(), Name.size() + 1);

    UniqueFile entry(OpenItself(path, DELETE | FILE_READ_ATTRIBUTES));
    DWORD attributes = 0, names = 0;
    if (!entry || !ReadInfo(entry.Get(), attributes, names) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || names > 1)
        return false;

    // Where it must really be: the folder's own path, looked up once, and the name.
    if (!resolved_) {
        resolved_ = true;
        UniqueFile folder(OpenItself(folder_, FILE_READ_ATTRIBUTES));
        if (!folder || !VolumePath(folder.Get(), name_)) name_[0] = 0;
    }
    const std::size_t nameLength = std::wcslen(name_);
    WCHAR expected[2 * (MAX_PATH + 1)], actual[MAX_PATH + 1];
    if (!nameLength) return false;
    std::wmemcpy(expected, name_, nameLength);
    expected[nameLength] = L'\\';
    if (!MultiByteToWideChar(CP_ACP, 0, Name.c_str(), -1, expected + nameLength + 1, MAX_PATH + 1) ||
        !VolumePath(entry.Get(), actual) || CompareStringOrdinal(actual, -1, expected, -1, TRUE) != CSTR_EQUAL)
        return false;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace forms
