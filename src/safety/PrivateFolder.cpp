// Nothing here raises. Paths are checked against MAX_PATH and kept in fixed buffers; only a listing
// allocates (its names, and a folder's names while it is deleted whole).
#include "safety/PrivateFolder.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>

namespace safety {

using base::UniqueFile;
using base::UniqueSecurityDescriptor;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The platform's statuses that are told apart here (their names in the platform's ntstatus.h).
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BBL);

// The answers of a platform or volume that keeps no file security, as opposed to a refusal.
bool NoSecurityHere(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED; }

// The answer of a platform that lacks a call itself. ("Not supported" is no such answer on Windows
// NT: it comes from the file system's driver, which may be one that an ordinary user serves.)
bool CallMissing(DWORD error) { return error == ERROR_CALL_NOT_IMPLEMENTED; }

bool IsPlainFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// What one asking tells of an open file or folder: its attributes, its number of names, and its
// path on its volume ("\\dir\\name": where it really is, whatever name it was opened by).
struct EntryFacts {
    DWORD attributes = 0, names = 0;
    WCHAR path[MAX_PATH + 1];
};

// FILE_ALL_INFORMATION (class 18), the same on every architecture: the attributes at byte 32, the
// number of names at 56, the name's length in bytes at 96 and the name from 100.
constexpr ULONG kFileAllInformation = 18;
constexpr std::size_t kAttributesAt = 32, kNamesAt = 56, kNameLengthAt = 96, kNameAt = 100;

bool ReadEntry(HANDLE h, EntryFacts& facts) {
    alignas(8) BYTE all[kNameAt + sizeof facts.path];
    IO_STATUS_BLOCK status;
    if (!NT_SUCCESS(SecurityCalls.NtQueryInformationFile(h, &status, all, sizeof all,
                                                         static_cast<FILE_INFORMATION_CLASS>(kFileAllInformation))))
        return false;
    ULONG nameBytes = 0;
    std::memcpy(&facts.attributes, all + kAttributesAt, sizeof facts.attributes);
    std::memcpy(&facts.names, all + kNamesAt, sizeof facts.names);
    std::memcpy(&nameBytes, all + kNameLengthAt, sizeof nameBytes);
    const std::size_t length = nameBytes / sizeof(WCHAR);
    if (length >= MAX_PATH + 1) return false;
    std::memcpy(facts.path, all + kNameAt, length * sizeof(WCHAR));
    facts.path[length] = 0;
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
// of that name, never what a link or mount point leads to. kind is FILE_NON_DIRECTORY_FILE,
// FILE_DIRECTORY_FILE or 0 (either); what is made gets descriptor (null: what the folder hands
// down).
HANDLE OpenInWide(HANDLE folder, const WCHAR* name, int length, ACCESS_MASK access, ULONG share, ULONG disposition,
                  ULONG kind, PSECURITY_DESCRIPTOR descriptor = nullptr) {
    const USHORT bytes = static_cast<USHORT>(length * sizeof(WCHAR));
    UNICODE_STRING objectName = {bytes, bytes, const_cast<WCHAR*>(name)};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK status;
    HANDLE opened = nullptr;
    const NTSTATUS answer =
        SecurityCalls.NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                   share, disposition, kind | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
    if (NT_SUCCESS(answer)) return opened;
    SetLastError(RtlNtStatusToDosError(answer));
    return nullptr;
}

// The same for a name in the ANSI code page; null when it is no plain name.
HANDLE OpenIn(HANDLE folder, const char* name, std::size_t length, ACCESS_MASK access, ULONG share, ULONG disposition,
              ULONG kind, PSECURITY_DESCRIPTOR descriptor = nullptr) {
    WCHAR wide[MAX_PATH];
    const int n = PlainName(name, length, wide);
    if (n) return OpenInWide(folder, wide, n, access, share, disposition, kind, descriptor);
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
}

// The device a volume is on (FILE_FS_DEVICE_INFORMATION).
struct DeviceInformation {
    ULONG DeviceType;
    ULONG Characteristics;
};
constexpr ULONG kNetworkFileSystem = 0x14;  // FILE_DEVICE_NETWORK_FILE_SYSTEM
constexpr ULONG kRemoteDevice = 0x10;       // FILE_REMOTE_DEVICE

// True when the volume of the folder h, at path, keeps access lists and lies on this machine.
bool VolumeIsLocalAndKeepsSecurity(HANDLE h, const char* path, TRefusal& refusal) {
    DWORD flags = 0;
    refusal.cause = TRefusal::kNoAccessLists;
    if (!SecurityCalls.GetVolumeInformationByHandle(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        // Refused (said in the platform's words), or a driver without access lists.
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_SUPPORTED && !CallMissing(error)) refusal = {TRefusal::kPlatform, error};
        if (!CallMissing(error)) return false;
    } else if (!(flags & FILE_PERSISTENT_ACLS)) {
        return false;  // FAT, exFAT, a CD: no owner, no access list, anyone can change anything
    }
    refusal.cause = TRefusal::kRemote;
    // Remote: by the device that the volume is on, and by the type of the drive that holds it
    // (some platforms tell a network drive only by the latter).
    DeviceInformation device = {};
    IO_STATUS_BLOCK status;
    const NTSTATUS answer =
        SecurityCalls.NtQueryVolumeInformationFile(h, &status, &device, sizeof device, FileFsDeviceInformation);
    if (!NT_SUCCESS(answer) && answer != kStatusNotImplemented) {
        refusal = {TRefusal::kPlatform, RtlNtStatusToDosError(answer)};
        return false;
    }
    if (NT_SUCCESS(answer) && (device.DeviceType == kNetworkFileSystem || (device.Characteristics & kRemoteDevice)))
        return false;
    char root[MAX_PATH];
    if (!GetVolumePathNameA(path, root, MAX_PATH)) {
        refusal = {TRefusal::kPlatform, GetLastError()};
        return false;
    }
    return GetDriveTypeA(root) != DRIVE_REMOTE;
}

// True when the held folder's owner is trusted and it now has access's security, or where there
// is no file security to check or to give. False whenever a check cannot be made.
bool MakePrivate(HANDLE folder, TPrivateAccess& access) {
    // Each answer short of "done" is forgiven only where there is no file security to keep: on
    // a platform without it ("not supported"). A volume without access lists is never used.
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
    return error == ERROR_SUCCESS || NoSecurityHere(error);
}

// A folder itself, opened to be held: shared for reading only. The folder that is made also gets
// its security through the hold (and no right to delete it, which would keep a program started
// there from making it its working folder); a left-over is held with the right to delete it, so
// that a folder that anyone has open without sharing deletion is never taken up.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kMadeAccess = kHoldAccess | WRITE_DAC | FILE_WRITE_ATTRIBUTES;
constexpr DWORD kLeftOverAccess = kHoldAccess | DELETE;

}  // namespace

TPrivateAccess::TPrivateAccess() {
    TProcessToken token;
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
    if (!built_) error_ = token.Read() ? GetLastError() : token.ReadError();
}

bool TFolderPlace::TryTake(const std::string& path) {
    above_.Reset();
    given_[0] = full_[0] = 0;
    name_ = full_;
    refusal_ = {TRefusal::kPlatform, ERROR_FILENAME_EXCED_RANGE};
    if (path.empty() || path.size() >= sizeof given_) return false;
    std::memcpy(given_, path.c_str(), path.size() + 1);
    char* part = nullptr;
    const DWORD length = GetFullPathNameA(given_, sizeof full_, full_, &part);
    if (length == 0 || length >= sizeof full_) {
        if (length == 0) refusal_.error = GetLastError();
        full_[0] = 0;
        return false;
    }
    // The folder above keeps its backslash, so that a root stays a root.
    char* last = std::strrchr(full_, '\\');
    refusal_.error = ERROR_INVALID_NAME;
    if (!last || !last[1]) return false;
    const char saved = last[1];
    last[1] = 0;
    above_.Reset(CreateFileA(full_, FILE_TRAVERSE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    refusal_.error = GetLastError();
    last[1] = saved;
    name_ = last + 1;
    if (above_ && VolumeIsLocalAndKeepsSecurity(above_.Get(), full_, refusal_)) {
        refusal_ = TRefusal();
        return true;
    }
    above_.Reset();
    return false;
}

namespace {

// Calls found(name, length, attributes) for each entry of the folder h, but "." and "..", as
// the platform lists it through the handle. False when the folder cannot be read to its end.
template <class Found>
bool ForEachEntry(HANDLE h, Found found) {
    alignas(LONGLONG) BYTE buffer[16 * 1024];
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(h, next, buffer, sizeof buffer)) {
        next = FileIdBothDirectoryInfo;
        for (BYTE* at = buffer;;) {
            const auto entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const int length = static_cast<int>(entry->FileNameLength / sizeof(WCHAR));
            const bool dots = (length == 1 && entry->FileName[0] == L'.') ||
                              (length == 2 && entry->FileName[0] == L'.' && entry->FileName[1] == L'.');
            if (!dots) found(entry->FileName, length, entry->FileAttributes);
            if (!entry->NextEntryOffset) break;
            at += entry->NextEntryOffset;
        }
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// True when an entry whose path on its volume is actual is where its folder (at folderPath) has
// name: it was not reached through a link. Windows does not go through a link when asked not to,
// but a platform may still (Wine through a host's symbolic link).
bool IsNamedIn(const WCHAR* actual, const WCHAR* folderPath, const WCHAR* name, int length) {
    WCHAR expected[2 * (MAX_PATH + 1)];
    std::size_t n = std::wcslen(folderPath);
    if (n + 1 + static_cast<std::size_t>(length) >= sizeof expected / sizeof(WCHAR)) return false;
    std::wmemcpy(expected, folderPath, n);
    if (n == 0 || expected[n - 1] != L'\\') expected[n++] = L'\\';  // a volume's root ends in one already
    std::wmemcpy(expected + n, name, static_cast<std::size_t>(length));
    return CompareStringOrdinal(actual, -1, expected, static_cast<int>(n) + length, TRUE) == CSTR_EQUAL;
}

// name in the held folder at folderPath, opened through the hold and examined (into facts); empty
// when it cannot be opened or is not that folder's own entry of that name.
UniqueFile OpenExamined(HANDLE folder, const WCHAR* folderPath, const WCHAR* name, int length, ACCESS_MASK access,
                        ULONG share, ULONG kind, EntryFacts& facts) {
    UniqueFile h(OpenInWide(folder, name, length, access, share, FILE_OPEN, kind));
    if (h && !(ReadEntry(h.Get(), facts) && IsNamedIn(facts.path, folderPath, name, length))) h.Reset();
    return h;
}

// What is done to an open entry through its handle (FILE_INFORMATION_CLASS values).
constexpr ULONG kFileBasicInformation = 4, kFileRenameInformation = 10, kFileDispositionInformation = 13,
                kFileDispositionInformationEx = 64, kFileCaseSensitiveInformation = 71;

// The platform's status for one setting of an open entry.
NTSTATUS SetEntryStatus(HANDLE h, ULONG what, void* information, ULONG size) {
    IO_STATUS_BLOCK status;
    return SecurityCalls.NtSetInformationFile(h, &status, information, size, static_cast<FILE_INFORMATION_CLASS>(what));
}

bool SetEntry(HANDLE h, ULONG what, void* information, ULONG size) {
    return NT_SUCCESS(SetEntryStatus(h, what, information, size));
}

bool MarkDeleted(HANDLE h) {
    BOOLEAN deleteFile = TRUE;
    return SetEntry(h, kFileDispositionInformation, &deleteFile, sizeof deleteFile);
}

// The name deleted whatever the file's read-only attribute, which stays as it is: the platform's
// delete that ignores it (Windows 10 1809 on). False where the platform has none.
bool MarkDeletedIgnoringReadOnly(HANDLE h) {
    constexpr ULONG kDelete = 0x1, kIgnoreReadOnlyAttribute = 0x10;
    ULONG flags = kDelete | kIgnoreReadOnlyAttribute;
    return SetEntry(h, kFileDispositionInformationEx, &flags, sizeof flags);
}

// The folder's names told apart without regard to case, as everywhere else on Windows, whatever
// its volume's root passed on to it (Windows 10 from 1803 on keeps that per folder). True where
// that is done, or where the platform keeps no such setting.
bool MakeCaseBlind(HANDLE folder) {
    ULONG flags = 0;  // not FILE_CS_FLAG_CASE_SENSITIVE_DIR
    const NTSTATUS answer = SetEntryStatus(folder, kFileCaseSensitiveInformation, &flags, sizeof flags);
    if (NT_SUCCESS(answer) || answer == kStatusInvalidInfoClass || answer == kStatusNotImplemented ||
        answer == kStatusNotSupported)
        return true;
    SetLastError(RtlNtStatusToDosError(answer));  // the platform's refusal, for whoever tells it
    return false;
}

// The entry h, a name in the folder above, renamed to a new name beside it made from name: one
// that nothing has (nothing is ever replaced).
bool RenameAside(HANDLE h, HANDLE above, const char* name) {
    alignas(FILE_RENAME_INFO) BYTE buffer[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(WCHAR)];
    auto rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        char aside[MAX_PATH];
        const int n = wsprintfA(aside, "%s.%08lx%04lx%x", name, static_cast<unsigned long>(now.dwLowDateTime),
                                static_cast<unsigned long>(GetCurrentProcessId() & 0xFFFF), attempt);
        const int wide = n > 0 && n < MAX_PATH ? MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, aside, n, rename->FileName, MAX_PATH) : 0;
        if (!wide) return false;
        rename->ReplaceIfExists = FALSE;
        rename->RootDirectory = above;
        rename->FileNameLength = static_cast<DWORD>(wide * sizeof(WCHAR));
        const NTSTATUS answer = SetEntryStatus(h, kFileRenameInformation, rename, sizeof buffer);
        if (NT_SUCCESS(answer)) return true;
        if (answer != kStatusObjectNameCollision) return false;  // only a name taken tries another
    }
    return false;
}

// The read-only attribute taken off, and nothing else changed (a time of 0 is left as it is).
bool TakeOffReadOnly(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetEntry(h, kFileBasicInformation, &basic, sizeof basic);
}

// Deeper than any setup goes: a tree deeper than this stays.
constexpr int kDeepestTree = 64;

// What a deletion keeps: the files that queued work names (null: none), below the held folder
// whose path on its volume is rootLength characters long.
struct TQueuedKept {
    const TQueuedWork* queued;
    std::size_t rootLength;
    // True when the entry at path (on its volume) is one of them.
    bool Keeps(const WCHAR* path) const {
        const std::size_t length = std::wcslen(path);
        return queued && length > rootLength + 1 &&
               queued->Names(path + rootLength + 1, static_cast<int>(length - rootLength - 1));
    }
};

bool DeleteEntryWhole(HANDLE folder, const WCHAR* folderPath, const WCHAR* name, int length, DWORD listed, int depth,
                      const TQueuedKept& kept);

// Deletes every entry of the folder h (at folderPath on its volume); true when all are gone. The
// folder is read to its end first: each entry as its name's length, its listed attributes (two
// halves) and its name.
bool DeleteEntriesOf(HANDLE h, const WCHAR* folderPath, int depth, const TQueuedKept& kept) {
    std::vector<WCHAR> entries;
    if (!ForEachEntry(h, [&](const WCHAR* name, int length, DWORD attributes) {
            const WCHAR head[] = {static_cast<WCHAR>(length), LOWORD(attributes), HIWORD(attributes)};
            entries.insert(entries.end(), head, head + 3);
            entries.insert(entries.end(), name, name + length);
        }))
        return false;
    bool all = true;
    for (std::size_t at = 0; at < entries.size(); at += 3 + entries[at]) {
        const DWORD attributes = MAKELONG(entries[at + 1], entries[at + 2]);
        all = DeleteEntryWhole(h, folderPath, &entries[at + 3], entries[at], attributes, depth, kept) && all;
    }
    return all;
}

// One entry of a held folder deleted whole, decided on what the handle opened shows (the listing
// only chooses how it is opened): a link is deleted itself, a folder once everything in it is
// gone, anything else as it is. Nothing that leads elsewhere is opened twice or gone through.
bool DeleteEntryWhole(HANDLE folder, const WCHAR* folderPath, const WCHAR* name, int length, DWORD listed, int depth,
                      const TQueuedKept& kept) {
    const bool listedFolder = (listed & FILE_ATTRIBUTE_DIRECTORY) && !(listed & FILE_ATTRIBUTE_REPARSE_POINT);
    // A folder is held sharing reading only while it is emptied: nobody can rename it, make it a
    // link or delete it meanwhile.
    const ULONG share = listedFolder ? FILE_SHARE_READ : kShareAll, kind = listedFolder ? FILE_DIRECTORY_FILE : 0;
    const ACCESS_MASK examine = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (listedFolder ? FILE_LIST_DIRECTORY : 0);
    EntryFacts facts;
    auto open = [&](ACCESS_MASK access) {
        return OpenExamined(folder, folderPath, name, length, access, share, kind, facts);
    };
    UniqueFile entry = open(DELETE | examine);
    // Whatever the setup left goes, read-only or not. (Some platforms will not open a read-only
    // file for writing its attributes, or not for deleting either, but take the attribute off
    // through a handle that only reads them: Wine.)
    for (ACCESS_MASK access : {ACCESS_MASK(DELETE | (examine & ~FILE_WRITE_ATTRIBUTES)),
                               ACCESS_MASK(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES), ACCESS_MASK(FILE_READ_ATTRIBUTES)})
        if (!entry && (listed & FILE_ATTRIBUTE_READONLY)) entry = open(access);
    if (!entry) return false;
    const bool isFolder = (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!isFolder && kept.Keeps(facts.path)) return false;  // queued for later: it stays, as a file held open
    if (facts.attributes & FILE_ATTRIBUTE_READONLY) {
        if (isFolder) {
            // A folder has one name: its attribute goes through the hold kept on it while it is
            // emptied (Windows removes no read-only folder).
            if (!TakeOffReadOnly(entry.Get(), facts.attributes)) return false;
        } else if (facts.names > 1) {
            // The attribute belongs to the file, not to the name: a second name of a file
            // elsewhere goes only by the delete that leaves the file as it is, or stays, as a
            // file held open stays.
            return MarkDeletedIgnoringReadOnly(entry.Get());
        } else {
            // A file of the folder's own: its attribute taken off, then opened again, and
            // examined again, by the same rules.
            const bool cleared = TakeOffReadOnly(entry.Get(), facts.attributes);
            entry.Reset();
            if (cleared) entry = open(DELETE | examine);
            if (!entry || (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) || facts.names > 1) return false;
        }
    }
    if (isFolder && (!listedFolder || depth >= kDeepestTree || !DeleteEntriesOf(entry.Get(), facts.path, depth + 1, kept)))
        return false;
    return MarkDeleted(entry.Get());
}

}  // namespace

bool TFolderPlace::TryMoveAsideOthers() {
    if (!above_) return false;
    const std::size_t length = std::strlen(name_);
    // The name itself (a link is opened, never gone through), asked whose it is.
    UniqueFile found(OpenIn(above_.Get(), name_, length, READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
    if (!found && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) return true;
    if (found) {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD error = SecurityCalls.GetSecurityInfo(found.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                          nullptr, nullptr, nullptr, &descriptor);
        UniqueSecurityDescriptor held(descriptor);
        if (error == ERROR_SUCCESS ? IsTrustedOwner(owner) : NoSecurityHere(error)) return true;
    }
    // Someone else's, or one whose owner even Administrators may not read: never this program's.
    found.Reset();
    UniqueFile other(OpenIn(above_.Get(), name_, length, DELETE, kShareAll, FILE_OPEN, 0));
    if (other && RenameAside(other.Get(), above_.Get(), name_)) return true;
    refusal_ = {TRefusal::kOthersEntry, ERROR_SUCCESS};
    return false;
}

void TPrivateFolder::SetPlace(const TFolderPlace& place) {
    handle_.Reset();
    refusal_ = TRefusal();
    heldPath_[0] = 0;
    std::memcpy(given_, place.Given(), std::strlen(place.Given()) + 1);
    std::memcpy(full_, place.Full(), std::strlen(place.Full()) + 1);
}

bool TPrivateFolder::TryOpen(const TFolderPlace& place) {
    SetPlace(place);
    if (!place.Above()) return false;
    // The attributes of the name, and then of what was opened: Windows shows a link's reparse
    // point on the handle of the link itself, Wine only on the name.
    if (!IsPlainFolder(GetFileAttributesA(full_))) return false;
    UniqueFile folder(OpenIn(place.Above(), place.Name(), std::strlen(place.Name()), kLeftOverAccess, FILE_SHARE_READ,
                             FILE_OPEN, FILE_DIRECTORY_FILE));
    if (!folder && GetLastError() == ERROR_SHARING_VIOLATION) refusal_.cause = TRefusal::kInUse;
    EntryFacts facts;
    if (!folder || !ReadEntry(folder.Get(), facts) || !IsPlainFolder(facts.attributes)) return false;
    handle_ = std::move(folder);
    std::wmemcpy(heldPath_, facts.path, MAX_PATH + 1);
    holdDeletes_ = true;
    return true;
}

bool TPrivateFolder::TryCreate(const TFolderPlace& place) {
    TPrivateAccess access;
    SetPlace(place);
    if (!place.Above()) return false;
    // Made in the folder above, through the hold on it, with FILE_CREATE and never through a
    // link at the name: the folder made is the folder held, with its security from the first
    // instant.
    handle_.Reset(OpenIn(place.Above(), place.Name(), std::strlen(place.Name()), kMadeAccess, FILE_SHARE_READ,
                         FILE_CREATE, FILE_DIRECTORY_FILE, access.Descriptor()));
    if (!handle_) {  // nothing was made: the name is taken (a folder, a file, a link), or refused
        refusal_ = {TRefusal::kPlatform, GetLastError()};
        return false;
    }
    holdDeletes_ = false;
    // Made here a moment ago, it is still checked: what is held is a plain folder, owned by
    // someone trusted, and given the private security once more.
    EntryFacts facts;
    if (ReadEntry(handle_.Get(), facts) && IsPlainFolder(facts.attributes) && MakePrivate(handle_.Get(), access) &&
        MakeCaseBlind(handle_.Get())) {
        std::wmemcpy(heldPath_, facts.path, MAX_PATH + 1);
        return true;
    }
    // Refused all the same: an empty folder that cannot be removed now is a left-over that a
    // later start clears.
    (void)TryRemove();
    return false;
}

bool TPrivateFolder::TryList(std::vector<std::string>& names) {
    names.clear();
    if (!handle_) return false;
    return ForEachEntry(handle_.Get(), [&](const WCHAR* wide, int length, DWORD) {
        // A name that the ANSI code page cannot spell cannot be named again: it is left out (its
        // entry stays, and with it the folder).
        char name[MAX_PATH * 2];
        BOOL lossy = FALSE;
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, name, sizeof name, nullptr, &lossy);
        if (n > 0 && !lossy) names.emplace_back(name, static_cast<std::size_t>(n));
    });
}

UniqueFile TPrivateFolder::TryNewFile(const std::string& name) {
    if (!handle_) return UniqueFile();
    return UniqueFile(OpenIn(handle_.Get(), name.data(), name.size(), GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE));
}

bool TPrivateFolder::TryNewFolder(const std::string& name, DWORD& error) {
    TPrivateAccess access;
    error = handle_ ? access.Error() : ERROR_INVALID_HANDLE;
    if (!handle_ || !access.Descriptor()) return false;
    UniqueFile made(OpenIn(handle_.Get(), name.data(), name.size(), FILE_LIST_DIRECTORY | FILE_WRITE_ATTRIBUTES | DELETE,
                           FILE_SHARE_READ, FILE_CREATE, FILE_DIRECTORY_FILE, access.Descriptor()));
    if (!made) {
        error = GetLastError();
        return false;
    }
    if (MakeCaseBlind(made.Get())) return true;
    // Made, but its names would be told apart by case: it goes again, and the refusal is told.
    error = GetLastError();
    (void)MarkDeleted(made.Get());  // what cannot go now goes with the folder at the close
    return false;
}

bool TPrivateFolder::TryDeleteOwn(const std::string& name, const TQueuedWork* queued) {
    WCHAR wide[MAX_PATH];
    const int length = PlainName(name.data(), name.size(), wide);
    if (!handle_ || !length) return false;
    // That name in this folder, and a file with no other name.
    EntryFacts facts;
    UniqueFile entry = OpenExamined(handle_.Get(), heldPath_, wide, length, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                    FILE_NON_DIRECTORY_FILE, facts);
    return entry && !(facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           facts.names <= 1 && !TQueuedKept{queued, std::wcslen(heldPath_)}.Keeps(facts.path) && MarkDeleted(entry.Get());
}

bool TPrivateFolder::TryDeleteTree(const std::string& name, const TQueuedWork* queued) {
    WCHAR wide[MAX_PATH];
    const int length = PlainName(name.data(), name.size(), wide);
    if (!handle_ || !length) return false;
    // Opened as a folder; anything else of that name goes as the folder's own files go.
    const TQueuedKept kept = {queued, std::wcslen(heldPath_)};
    return DeleteEntryWhole(handle_.Get(), heldPath_, wide, length, FILE_ATTRIBUTE_DIRECTORY, 0, kept) ||
           TryDeleteOwn(name, queued);
}

bool TPrivateFolder::TryRemove() {
    heldPath_[0] = 0;
    // A left-over is removed through its hold: the folder examined is the folder removed. The
    // folder made here is held without that right; it is removed by its path once the hold is
    // gone. Either way the platform removes only an empty folder (or a link, never what it leads
    // to).
    if (handle_ && holdDeletes_) {
        const bool marked = MarkDeleted(handle_.Get());
        handle_.Reset();
        return marked && GetFileAttributesA(full_) == INVALID_FILE_ATTRIBUTES;
    }
    handle_.Reset();
    return full_[0] && RemoveDirectoryA(full_);
}

}  // namespace safety
