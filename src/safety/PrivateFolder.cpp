// Nothing here allocates or raises: paths are checked against MAX_PATH and kept in fixed buffers.
#include "safety/PrivateFolder.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>

namespace safety {

using base::UniqueFile;
using base::UniqueSecurityDescriptor;
using base::UniqueToken;

TSecurityCalls SecurityCalls = {::GetVolumeInformationByHandleW, ::GetSecurityInfo, ::SetSecurityInfo,
                                ::GetTokenInformation};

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

// The user and the default owner of this process's token, whether the token is an elevated one,
// and whether it runs at High integrity or above.
class TTokenSids {
public:
    TTokenSids() {
        UniqueToken token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return;
        DWORD size = 0;
        read_ = SecurityCalls.GetTokenInformation(token.Get(), TokenUser, user_, sizeof user_, &size) &&
                SecurityCalls.GetTokenInformation(token.Get(), TokenOwner, owner_, sizeof owner_, &size);
        // Not elevated where the platform cannot tell (it has no elevation): the user then keeps
        // access to its own folder. High integrity only where the platform says so.
        TOKEN_ELEVATION elevation = {};
        elevated_ = SecurityCalls.GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated;
        if (SecurityCalls.GetTokenInformation(token.Get(), TokenIntegrityLevel, label_, sizeof label_, &size)) {
            PSID level = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label_)->Label.Sid;
            high_ = level && IsValidSid(level) && *GetSidSubAuthorityCount(level) >= 1 &&
                    *GetSidSubAuthority(level, *GetSidSubAuthorityCount(level) - 1) >= SECURITY_MANDATORY_HIGH_RID;
        }
    }
    bool Read() const { return read_; }
    PSID User() { return reinterpret_cast<TOKEN_USER*>(user_)->User.Sid; }
    PSID Owner() { return reinterpret_cast<TOKEN_OWNER*>(owner_)->Owner; }
    bool Elevated() const { return elevated_; }
    bool HighIntegrity() const { return high_; }

private:
    bool read_ = false, elevated_ = false, high_ = false;
    alignas(void*) BYTE user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(void*) BYTE owner_[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
    alignas(void*) BYTE label_[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
};

// The attributes and the number of names of an open file or folder. (Not GetFileInformationByHandle:
// the volume's serial number that it also reads is slow to come by on some platforms.)
bool ReadAttributesAndLinkCount(HANDLE h, DWORD& attributes, DWORD& names) {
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

// A name in a held folder, opened through the hold: nothing but that folder's own entry of that
// name, never what a link or mount point leads to.
HANDLE OpenIn(HANDLE folder, const std::string& name, ACCESS_MASK access, ULONG share, ULONG disposition) {
    // One plain name: no separator, and neither "." nor "..".
    WCHAR wide[MAX_PATH];
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos) return nullptr;
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                           wide, MAX_PATH);
    if (length <= 0) return nullptr;
    UNICODE_STRING objectName = {static_cast<USHORT>(length * sizeof(WCHAR)), static_cast<USHORT>(length * sizeof(WCHAR)),
                                 wide};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE opened = nullptr;
    if (!NT_SUCCESS(NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                 share, disposition,
                                 FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                 nullptr, 0)))
        return nullptr;
    return opened;
}

// True unless the volume of h says that it keeps no access lists (FAT and the like).
bool VolumeKeepsSecurity(HANDLE h) {
    DWORD flags = 0;
    return !SecurityCalls.GetVolumeInformationByHandle(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
           (flags & FILE_PERSISTENT_ACLS);
}

// True when the held folder's owner is trusted and it now has access's security, or where there
// is no file security to check or to give. False whenever a check cannot be made.
bool MakePrivate(HANDLE folder, TPrivateAccess& access) {
    // Each answer short of "done" is forgiven only where there is no file security to keep: on
    // a platform without it ("not supported") or a volume that keeps no access lists, such as
    // FAT, which has no owner to check and takes no access list.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = SecurityCalls.GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                nullptr, nullptr, nullptr, &descriptor);
    UniqueSecurityDescriptor held(descriptor);
    if (error == ERROR_SUCCESS && IsTrustedOwner(owner) && access.Dacl())
        error = SecurityCalls.SetSecurityInfo(folder, SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, access.Dacl(), nullptr);
    else if (error == ERROR_SUCCESS)
        error = ERROR_ACCESS_DENIED;  // someone else's, or no security could be built for it
    return error == ERROR_SUCCESS || NoSecurityHere(error) || !VolumeKeepsSecurity(folder);
}

// S-1-16-12288, the mandatory label High.
constexpr TFixedSid kHighLabel = {SID_REVISION, 1, SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_HIGH_RID, 0}};

// A folder itself, opened to be held: shared for reading only. The folder that is made also gets
// its security through the hold; a left-over only needs to be listed.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

}  // namespace

bool IsTrustedOwner(PSID owner) {
    if (!owner) return false;
    if (EqualSid(owner, kSystem.Get()) || EqualSid(owner, kAdministrators.Get())) return true;
    TTokenSids token;
    return token.Read() && (EqualSid(owner, token.User()) || EqualSid(owner, token.Owner()));
}

TPrivateAccess::TPrivateAccess() {
    TTokenSids token;
    PACL dacl = reinterpret_cast<PACL>(dacl_), sacl = reinterpret_cast<PACL>(sacl_);
    constexpr DWORD inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    built_ = token.Read() && InitializeAcl(dacl, sizeof dacl_, ACL_REVISION) &&
             AddAccessAllowedAceEx(dacl, ACL_REVISION, inherited, FILE_ALL_ACCESS, kSystem.Get()) &&
             AddAccessAllowedAceEx(dacl, ACL_REVISION, inherited, FILE_ALL_ACCESS, kAdministrators.Get()) &&
             (token.Elevated() || AddAccessAllowedAceEx(dacl, ACL_REVISION, inherited, FILE_ALL_ACCESS, token.User())) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // Below High a process may not give a folder a label above its own; there the DACL alone
    // keeps others out.
    if (built_ && token.HighIntegrity())
        built_ = InitializeAcl(sacl, sizeof sacl_, ACL_REVISION) &&
                 AddMandatoryAce(sacl, ACL_REVISION, inherited, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, kHighLabel.Get()) &&
                 SetSecurityDescriptorSacl(&descriptor_, TRUE, sacl, FALSE);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
}

bool TPrivateFolder::SetPath(const std::string& path) {
    handle_.Reset();
    path_[0] = 0;
    if (path.empty() || path.size() >= sizeof path_) return false;
    std::memcpy(path_, path.c_str(), path.size() + 1);
    return true;
}

bool TPrivateFolder::TryOpen(const std::string& path) { return Hold(path, kHoldAccess); }

bool TPrivateFolder::Hold(const std::string& path, DWORD access) {
    // The attributes of the name, and then of what was opened: Windows shows a link's reparse
    // point on the handle of the link itself, Wine only on the name.
    if (!SetPath(path) || !IsPlainFolder(GetFileAttributesA(path_))) return false;
    UniqueFile folder(CreateFileA(path_, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kOpenItself, nullptr));
    DWORD attributes = 0, names = 0;
    if (!folder || !ReadAttributesAndLinkCount(folder.Get(), attributes, names) || !IsPlainFolder(attributes)) return false;
    handle_ = std::move(folder);
    return true;
}

bool TPrivateFolder::TryCreate(const std::string& path) {
    TPrivateAccess access;
    if (!SetPath(path) || !CreateDirectoryA(path_, access.Attributes())) return false;
    // Made here a moment ago, it is still checked: what is held is a plain folder, owned by
    // someone trusted, with the private security.
    if (Hold(path, kHoldAccess | WRITE_DAC) && MakePrivate(handle_.Get(), access)) return true;
    TryRemove();
    return false;
}

UniqueFile TPrivateFolder::TryNewFile(const std::string& name) {
    if (!handle_) return UniqueFile();
    return UniqueFile(OpenIn(handle_.Get(), name, GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE));
}

bool TPrivateFolder::TryDeleteOwn(const std::string& name) {
    if (!handle_) return false;
    UniqueFile entry(OpenIn(handle_.Get(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN));
    DWORD attributes = 0, names = 0;
    if (!entry || !ReadAttributesAndLinkCount(entry.Get(), attributes, names) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || names > 1)
        return false;
    // And what was opened is that name in this folder: Windows does not go through a link when
    // asked not to, but a platform may still (Wine through a host's symbolic link to a file).
    WCHAR folder[MAX_PATH + 1], actual[MAX_PATH + 1], expected[2 * (MAX_PATH + 1)];
    if (!VolumePath(handle_.Get(), folder) || !VolumePath(entry.Get(), actual)) return false;
    const std::size_t folderLength = std::wcslen(folder);
    std::wmemcpy(expected, folder, folderLength);
    expected[folderLength] = L'\\';
    if (!MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, expected + folderLength + 1, MAX_PATH + 1) ||
        CompareStringOrdinal(actual, -1, expected, -1, TRUE) != CSTR_EQUAL)
        return false;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

bool TPrivateFolder::TryRemove() {
    // By its path once the hold is gone: the hold keeps out the deletion itself. Only an empty
    // folder (or a link, never what it leads to) can be removed so.
    handle_.Reset();
    return path_[0] && RemoveDirectoryA(path_);
}

}  // namespace safety
