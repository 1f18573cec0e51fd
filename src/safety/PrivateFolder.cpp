// The staging folder's place, its private security and its hold: the folder classes. Nothing here
// raises. Paths are checked against MAX_PATH and kept in fixed buffers; only a listing allocates
// (its names, and a folder's names while it is deleted whole).
#include "safety/PrivateFolder.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <utility>

#include "safety/Entries.h"
#include "safety/RestartRemoval.h"
#include "safety/TreeDeletion.h"

namespace safety {

using base::UniqueFile;
using base::UniqueSecurityDescriptor;

namespace {

// The answers of a platform or volume that keeps no file security, as opposed to a refusal.
bool NoSecurityHere(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED; }

// The answer of a platform that lacks a call itself. ("Not supported" is no such answer on Windows
// NT: it comes from the file system's driver, which may be one that an ordinary user serves.)
bool CallMissing(DWORD error) { return error == ERROR_CALL_NOT_IMPLEMENTED; }

bool IsPlainFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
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
    // A drive whose type the platform cannot tell may be a network one.
    const UINT type = GetDriveTypeA(root);
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) {
        refusal = {TRefusal::kPlatform, ERROR_NOT_READY};
        return false;
    }
    return type != DRIVE_REMOTE;
}

// ERROR_SUCCESS when the held folder's owner is trusted and it now has access's security, or where
// there is no file security to check or to give. Otherwise the refusal: whenever a check cannot
// be made, and access denied for an owner who is not trusted.
DWORD MakePrivate(HANDLE folder, TPrivateAccess& access) {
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
    return NoSecurityHere(error) ? ERROR_SUCCESS : error;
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
    // Nothing there after all (the first look was refused, or it has gone since): free.
    if (!other && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) return true;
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
    // Never made with what the folder above hands down, not even for a moment.
    if (!access.Descriptor()) {
        refusal_ = {TRefusal::kPlatform, access.Error()};
        return false;
    }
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
    // Each refusal is kept for the user, with the platform's reason.
    EntryFacts facts;
    DWORD error = ReadEntry(handle_.Get(), facts) ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_SUCCESS && !IsPlainFolder(facts.attributes)) error = ERROR_DIRECTORY;  // not what was asked for
    if (error == ERROR_SUCCESS) error = MakePrivate(handle_.Get(), access);
    if (error == ERROR_SUCCESS && !MakeCaseBlind(handle_.Get())) error = GetLastError();
    if (error == ERROR_SUCCESS) {
        std::wmemcpy(heldPath_, facts.path, MAX_PATH + 1);
        return true;
    }
    refusal_ = {TRefusal::kPlatform, error};
    // Refused all the same: an empty folder that cannot be removed now is a left-over that a
    // later start clears.
    (void)TryRemove();  // its answer tells nothing more: the refusal above is what the user is told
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

bool TPrivateFolder::TryNewFile(const std::string& name, UniqueFile& file) {
    refusal_ = {TRefusal::kPlatform, ERROR_INVALID_HANDLE};
    if (!handle_) return false;
    file.Reset(OpenIn(handle_.Get(), name.data(), name.size(), GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE,
                      FILE_NON_DIRECTORY_FILE));
    if (!file) {
        refusal_.error = GetLastError();
        return false;
    }
    refusal_ = TRefusal();
    return true;
}

bool TPrivateFolder::TryNewFolder(const std::string& name) {
    TPrivateAccess access;
    refusal_ = {TRefusal::kPlatform, handle_ ? access.Error() : ERROR_INVALID_HANDLE};
    if (!handle_ || !access.Descriptor()) return false;
    UniqueFile made(OpenIn(handle_.Get(), name.data(), name.size(), FILE_LIST_DIRECTORY | FILE_WRITE_ATTRIBUTES | DELETE,
                           FILE_SHARE_READ, FILE_CREATE, FILE_DIRECTORY_FILE, access.Descriptor()));
    if (!made) {
        refusal_.error = GetLastError();
        return false;
    }
    if (MakeCaseBlind(made.Get())) return true;
    // Made, but its names would be told apart by case: it goes again, and the refusal is told.
    refusal_.error = GetLastError();
    (void)MarkDeleted(made.Get());  // what cannot go now goes with the folder at the close
    return false;
}

bool TPrivateFolder::TryDeleteOwn(const std::string& name, const TQueuedWork* queued) {
    refusal_ = TRefusal();
    WCHAR wide[MAX_PATH];
    const int length = PlainName(name.data(), name.size(), wide);
    if (!handle_ || !length) return false;
    // That name in this folder, and a file with no other name.
    EntryFacts facts;
    const TQueuedKept kept = {queued, std::wcslen(heldPath_)};
    UniqueFile entry = OpenExamined(handle_.Get(), heldPath_, wide, length, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                    FILE_NON_DIRECTORY_FILE, facts);
    if (!entry) {
        // Held by another program, or kept by queued work whatever holds it.
        const DWORD error = GetLastError();
        if (kept.KeepsName(heldPath_, wide, length)) {
            refusal_ = {TRefusal::kQueued};
        } else {
            kept.Held(error);
            if (kept.held != ERROR_SUCCESS) refusal_ = {TRefusal::kInUse, kept.held};
        }
        return false;
    }
    if (kept.Keeps(facts.path)) {
        refusal_ = {TRefusal::kQueued};
        return false;
    }
    return !(facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && facts.names <= 1 &&
           MarkDeleted(entry.Get());
}

bool TPrivateFolder::TryDeleteTree(const std::string& name, const TQueuedWork* queued) {
    WCHAR wide[MAX_PATH];
    const int length = PlainName(name.data(), name.size(), wide);
    refusal_ = TRefusal();
    if (!handle_ || !length) return false;
    // Opened as a folder; anything else of that name goes as the folder's own files go.
    const TQueuedKept kept = {queued, std::wcslen(heldPath_)};
    if (DeleteEntryWhole(handle_.Get(), heldPath_, wide, length, FILE_ATTRIBUTE_DIRECTORY, 0, kept) ||
        TryDeleteOwn(name, queued))
        return true;
    if (kept.held != ERROR_SUCCESS) refusal_ = {TRefusal::kInUse, kept.held};
    return false;
}

namespace {

// Every entry below the held folder h (at path on its volume; the held folder's path is
// rootLength characters long) that is of the folder's own and neither a link, a second name of a
// file elsewhere nor kept, into found (its path below the held folder), the entries of a folder
// before it. Each is opened through the hold on the folder that lists it, for its attributes
// alone, which another program's hold does not refuse.
void CollectStaying(HANDLE h, const WCHAR* path, const TQueuedKept& kept, int depth, std::vector<std::wstring>& found) {
    std::vector<std::pair<std::wstring, DWORD>> entries;
    if (!ForEachEntry(h, [&](const WCHAR* name, int length, DWORD attributes) {
            entries.emplace_back(std::wstring(name, static_cast<std::size_t>(length)), attributes);
        }))
        return;  // what is not listed is not queued: it stays, and the folder with it
    for (const auto& [name, attributes] : entries) {
        const bool listedFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        EntryFacts facts;
        UniqueFile entry = OpenExamined(h, path, name.data(), static_cast<int>(name.size()),
                                        FILE_READ_ATTRIBUTES | (listedFolder ? FILE_LIST_DIRECTORY : 0), kShareAll,
                                        listedFolder ? FILE_DIRECTORY_FILE : 0, facts);
        if (!entry || (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) || kept.Keeps(facts.path)) continue;
        if (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!listedFolder || depth >= kDeepestTree) continue;
            CollectStaying(entry.Get(), facts.path, kept, depth + 1, found);
        } else if (facts.names > 1) {
            continue;
        }
        found.emplace_back(facts.path + kept.rootLength + 1);
    }
}

}  // namespace

bool TPrivateFolder::TryRemoveAtRestart(const TQueuedWork* queued) {
    WCHAR folder[MAX_PATH];
    if (!handle_ || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, full_, -1, folder, MAX_PATH) <= 1) return false;
    const std::wstring path = folder;
    std::vector<std::wstring> staying, queuedHere;
    CollectStaying(handle_.Get(), heldPath_, TQueuedKept{queued, std::wcslen(heldPath_)}, 0, staying);
    // As many as their list can name (a folder of thousands of held files stays, the rest of it
    // for the next start).
    std::size_t listed = 0;
    for (const std::wstring& entry : staying) {
        listed += entry.size() + 2;
        if (listed > kLongestRemovedAtRestart || !TryQueueRemovalAtRestart(path + L"\\" + entry)) break;
        queuedHere.push_back(entry);
    }
    bool all = queuedHere.size() == staying.size();
    if (!queuedHere.empty()) {
        // The list of them, for a later start that comes before the restart: written after them
        // (it never names what was not queued), queued itself, and then the folder.
        const std::wstring text = RemovedAtRestartText(queuedHere);
        const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
        UniqueFile list;
        DWORD written = 0;
        all = TryNewFile(kRemovedAtRestart, list) && WriteFile(list.Get(), text.data(), bytes, &written, nullptr) &&
              written == bytes && all;
        list.Reset();
        WCHAR name[MAX_PATH];
        const int length = PlainName(kRemovedAtRestart, std::strlen(kRemovedAtRestart), name);
        all = length && TryQueueRemovalAtRestart(path + L"\\" + std::wstring(name, static_cast<std::size_t>(length))) && all;
    }
    handle_.Reset();
    heldPath_[0] = 0;
    return !queuedHere.empty() && TryQueueRemovalAtRestart(path) && all;
}

bool TPrivateFolder::TryForget(const std::vector<std::wstring>& own) {
    // Only where nothing but the list is left: otherwise the removals go on naming what stays,
    // and the list stays with them for a later start.
    WCHAR name[MAX_PATH];
    const int length = PlainName(kRemovedAtRestart, std::strlen(kRemovedAtRestart), name);
    bool others = false, list = false;
    if (!handle_ || !length || !ForEachEntry(handle_.Get(), [&](const WCHAR* entry, int n, DWORD) {
            const bool isList = CompareStringOrdinal(entry, n, name, length, TRUE) == CSTR_EQUAL;
            list = list || isList;
            others = others || !isList;
        }) || others)
        return false;
    // Its name is freed only once no removal at the restart of the program's own names it: they
    // are forgotten first, and the list goes after them.
    WCHAR folder[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, full_, -1, folder, MAX_PATH) <= 1 ||
        !TryForgetRemovalsAtRestart(folder, own)) {
        refusal_ = {TRefusal::kPlatform, GetLastError()};
        return false;
    }
    EntryFacts facts;
    UniqueFile entry = OpenExamined(handle_.Get(), heldPath_, name, length, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                    FILE_NON_DIRECTORY_FILE, facts);
    return !list || (entry && facts.names <= 1 && MarkDeleted(entry.Get()));
}

std::vector<std::wstring> TPrivateFolder::RemovedAtRestart() {
    std::vector<std::wstring> own;
    WCHAR name[MAX_PATH];
    const int length = PlainName(kRemovedAtRestart, std::strlen(kRemovedAtRestart), name);
    if (!handle_ || !length) return own;
    EntryFacts facts;
    UniqueFile list = OpenExamined(handle_.Get(), heldPath_, name, length, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                   kShareAll, FILE_NON_DIRECTORY_FILE, facts);
    if (!list || (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) || facts.names > 1) return own;
    // A longer one is no list of the program's.
    std::vector<WCHAR> text(kLongestRemovedAtRestart + 1);
    std::size_t at = 0;
    for (DWORD n = 1; n > 0;) {
        const DWORD room = static_cast<DWORD>((text.size() - at) * sizeof(WCHAR));
        if (room == 0 || !ReadFile(list.Get(), text.data() + at, room, &n, nullptr) || n % sizeof(WCHAR)) return own;
        at += n / sizeof(WCHAR);
    }
    if (!ReadRemovedAtRestart(text.data(), at, own)) {
        own.clear();
    } else {
        own.emplace_back(name, static_cast<std::size_t>(length));  // the list itself
        own.emplace_back();                                          // and the folder
    }
    return own;
}

bool TPrivateFolder::HoldsFile(const std::string& name, const void* bytes, std::size_t size) {
    refusal_ = TRefusal();
    WCHAR wide[MAX_PATH];
    const int length = PlainName(name.data(), name.size(), wide);
    if (!handle_ || !length) return false;
    EntryFacts facts;
    UniqueFile entry(OpenInWide(handle_.Get(), wide, length, FILE_READ_DATA | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                FILE_NON_DIRECTORY_FILE));
    if (!entry) {
        refusal_ = {TRefusal::kPlatform, GetLastError()};  // held by another program, among other causes
        return false;
    }
    if (!ReadEntry(entry.Get(), facts) || !IsNamedIn(facts.path, heldPath_, wide, length) ||
        (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) || facts.names > 1)
        return false;
    const unsigned char* expected = static_cast<const unsigned char*>(bytes);
    unsigned char read[16 * 1024];
    for (std::size_t at = 0;;) {
        DWORD n = 0;
        if (!ReadFile(entry.Get(), read, sizeof read, &n, nullptr)) return false;
        if (n == 0) return at == size;  // its end: as long as what was written
        if (n > size - at || std::memcmp(read, expected + at, n) != 0) return false;
        at += n;
    }
}

bool TPrivateFolder::LacksEntry(const std::string& name) {
    WCHAR wide[MAX_PATH];
    const int length = PlainName(name.data(), name.size(), wide);
    if (!handle_ || !length) return false;
    UniqueFile entry(OpenInWide(handle_.Get(), wide, length, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
    return !entry && GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool TPrivateFolder::TryRemove(const std::vector<std::wstring>* ownRemovals) {
    if (ownRemovals && !ownRemovals->empty() && !TryForget(*ownRemovals)) {
        handle_.Reset();
        heldPath_[0] = 0;
        return false;
    }
    heldPath_[0] = 0;
    // A left-over is removed through its hold: the folder examined is the folder removed. The
    // folder made here is held without that right; it is removed by its path once the hold is
    // gone. Either way the platform removes only an empty folder (or a link, never what it leads
    // to).
    if (handle_ && holdDeletes_) {
        const bool marked = MarkDeleted(handle_.Get());
        handle_.Reset();
        if (!marked || GetFileAttributesA(full_) != INVALID_FILE_ATTRIBUTES) return false;
        // Gone only when the platform says that nothing is at the name (not when it cannot look).
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    handle_.Reset();
    return full_[0] && RemoveDirectoryA(full_);
}

}  // namespace safety
