// Nothing here raises. Paths are checked against MAX_PATH and kept in fixed buffers; only a listing
// allocates (its names).
#include "safety/PrivateFolder.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>

namespace safety {

using base::UniqueFile;
using base::UniqueSecurityDescriptor;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The name itself, never what a link or mount point leads to; folders open too.
constexpr DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// The answers of a platform or volume that keeps no file security, as opposed to a refusal.
bool NoSecurityHere(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED; }

bool IsPlainFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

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

// One plain name of a folder's own in UTF-16: no separator, and neither "." nor "..". Its
// length in characters, 0 when it is no such name.
int PlainName(const char* name, std::size_t length, WCHAR (&wide)[MAX_PATH]) {
    if (length == 0 || length >= MAX_PATH || (length == 1 && name[0] == '.') ||
        (length == 2 && name[0] == '.' && name[1] == '.') || std::memchr(name, '\\', length) ||
        std::memchr(name, '/', length))
        return 0;
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), wide, MAX_PATH);
    return n > 0 ? n : 0;
}

// A name in a held folder, opened or made through the hold: nothing but that folder's own entry
// of that name, never what a link or mount point leads to. kind is FILE_NON_DIRECTORY_FILE or
// FILE_DIRECTORY_FILE; what is made gets descriptor (null: what the folder hands down).
HANDLE OpenIn(HANDLE folder, const char* name, std::size_t length, ACCESS_MASK access, ULONG share, ULONG disposition,
              ULONG kind, PSECURITY_DESCRIPTOR descriptor = nullptr) {
    WCHAR wide[MAX_PATH];
    const int n = PlainName(name, length, wide);
    if (!n) return nullptr;
    UNICODE_STRING objectName = {static_cast<USHORT>(n * sizeof(WCHAR)), static_cast<USHORT>(n * sizeof(WCHAR)), wide};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK status;
    HANDLE opened = nullptr;
    if (!NT_SUCCESS(SecurityCalls.NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status, nullptr,
                                               FILE_ATTRIBUTE_NORMAL, share, disposition,
                                               kind | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0)))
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

// A folder itself, opened to be held: shared for reading only. The folder that is made also gets
// its security through the hold (and no right to delete it, which would keep a program started
// there from making it its working folder); a left-over is held with the right to delete it, so
// that a folder that anyone has open without sharing deletion is never taken up.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kMadeAccess = kHoldAccess | WRITE_DAC;
constexpr DWORD kLeftOverAccess = kHoldAccess | DELETE;

}  // namespace

TPrivateAccess::TPrivateAccess() {
    TTokenSids token;
    PACL dacl = reinterpret_cast<PACL>(dacl_), sacl = reinterpret_cast<PACL>(sacl_);
    constexpr DWORD inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    built_ = token.Read() && InitializeAcl(dacl, sizeof dacl_, ACL_REVISION) &&
             AddAccessAllowedAceEx(dacl, ACL_REVISION, inherited, FILE_ALL_ACCESS, SystemSid()) &&
             AddAccessAllowedAceEx(dacl, ACL_REVISION, inherited, FILE_ALL_ACCESS, AdministratorsSid()) &&
             (token.Elevated() || AddAccessAllowedAceEx(dacl, ACL_REVISION, inherited, FILE_ALL_ACCESS, token.User())) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // Below High a process may not give a folder a label above its own; there the DACL alone
    // keeps others out.
    if (built_ && token.HighIntegrity())
        built_ = InitializeAcl(sacl, sizeof sacl_, ACL_REVISION) &&
                 AddMandatoryAce(sacl, ACL_REVISION, inherited, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, HighLabelSid()) &&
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

bool TPrivateFolder::TryOpen(const std::string& path) {
    // The attributes of the name, and then of what was opened: Windows shows a link's reparse
    // point on the handle of the link itself, Wine only on the name.
    if (!SetPath(path) || !IsPlainFolder(GetFileAttributesA(path_))) return false;
    UniqueFile folder(CreateFileA(path_, kLeftOverAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kOpenItself, nullptr));
    DWORD attributes = 0, names = 0;
    if (!folder || !ReadAttributesAndLinkCount(folder.Get(), attributes, names) || !IsPlainFolder(attributes)) return false;
    handle_ = std::move(folder);
    holdDeletes_ = true;
    return true;
}

bool TPrivateFolder::TryCreate(const std::string& path) {
    TPrivateAccess access;
    if (!SetPath(path)) return false;
    // Made in the folder above, through a handle on it, with FILE_CREATE and never through a
    // link at the name: the folder made is the folder held, with its security from the first
    // instant. The folder above is taken as it is (the drive's root, or the folder that the
    // machine's settings name); its name keeps its backslash, so that a root stays a root.
    const char* last = std::strrchr(path_, '\\');
    if (!last || !last[1]) return false;
    char above[MAX_PATH];
    const std::size_t aboveLength = static_cast<std::size_t>(last - path_) + 1;
    std::memcpy(above, path_, aboveLength);
    above[aboveLength] = 0;
    UniqueFile parent(CreateFileA(above, FILE_TRAVERSE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent) return false;
    handle_.Reset(OpenIn(parent.Get(), last + 1, std::strlen(last + 1), kMadeAccess, FILE_SHARE_READ, FILE_CREATE,
                         FILE_DIRECTORY_FILE, access.Descriptor()));
    if (!handle_) return false;  // nothing was made: the name is taken (a folder, a file, a link)
    holdDeletes_ = false;
    // Made here a moment ago, it is still checked: what is held is a plain folder, owned by
    // someone trusted, and given the private security once more.
    DWORD attributes = 0, names = 0;
    if (ReadAttributesAndLinkCount(handle_.Get(), attributes, names) && IsPlainFolder(attributes) &&
        MakePrivate(handle_.Get(), access))
        return true;
    TryRemove();
    return false;
}

bool TPrivateFolder::TryList(std::vector<std::string>& names) {
    names.clear();
    if (!handle_) return false;
    alignas(LONGLONG) BYTE buffer[16 * 1024];
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(handle_.Get(), next, buffer, sizeof buffer)) {
        next = FileIdBothDirectoryInfo;
        for (BYTE* at = buffer;;) {
            const auto entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const int length = static_cast<int>(entry->FileNameLength / sizeof(WCHAR));
            const bool dots = (length == 1 && entry->FileName[0] == L'.') ||
                              (length == 2 && entry->FileName[0] == L'.' && entry->FileName[1] == L'.');
            // A name that the ANSI code page cannot spell cannot be named again: it is left out
            // (its entry stays, and with it the folder).
            char name[MAX_PATH * 2];
            BOOL lossy = FALSE;
            const int n = dots ? 0
                               : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, entry->FileName, length, name,
                                                     sizeof name, nullptr, &lossy);
            if (n > 0 && !lossy) names.emplace_back(name, static_cast<std::size_t>(n));
            if (!entry->NextEntryOffset) break;
            at += entry->NextEntryOffset;
        }
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}

UniqueFile TPrivateFolder::TryNewFile(const std::string& name) {
    if (!handle_) return UniqueFile();
    return UniqueFile(OpenIn(handle_.Get(), name.data(), name.size(), GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE));
}

bool TPrivateFolder::TryDeleteOwn(const std::string& name) {
    if (!handle_) return false;
    UniqueFile entry(OpenIn(handle_.Get(), name.data(), name.size(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE));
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
    // A left-over is removed through its hold: the folder examined is the folder removed. The
    // folder made here is held without that right; it is removed by its path once the hold is
    // gone. Either way the platform removes only an empty folder (or a link, never what it leads
    // to).
    if (handle_ && holdDeletes_) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        const bool marked = SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &disposition, sizeof disposition);
        handle_.Reset();
        return marked && GetFileAttributesA(path_) == INVALID_FILE_ATTRIBUTES;
    }
    handle_.Reset();
    return path_[0] && RemoveDirectoryA(path_);
}

}  // namespace safety
