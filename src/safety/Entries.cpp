// What is done to one entry of a held folder through its handle.
#include "safety/Entries.h"

#include <cstring>
#include <cwchar>

#include "safety/Trust.h"

namespace safety {

using base::UniqueFile;

// FILE_ALL_INFORMATION (class 18), the same on every architecture: the attributes at byte 32, the
// number of names at 56, the name's length in bytes at 96 and the name from 100.
constexpr ULONG kFileAllInformation = 18;
constexpr std::size_t kAttributesAt = 32, kNamesAt = 56, kNameLengthAt = 96, kNameAt = 100;

// One query through the handle fills the attributes, the number of names and the path, so all
// three describe the entry that is open, whatever its name leads to by now. After a false answer
// facts is not to be used: a name that is too long is refused only once attributes and names are
// already written.
bool ReadEntry(HANDLE h, EntryFacts& facts) {
    alignas(8) BYTE all[kNameAt + sizeof facts.path];
    IO_STATUS_BLOCK status;
    const NTSTATUS answer = SecurityCalls.NtQueryInformationFile(h, &status, all, sizeof all,
                                                                 static_cast<FILE_INFORMATION_CLASS>(kFileAllInformation));
    if (!NT_SUCCESS(answer)) {
        SetLastError(RtlNtStatusToDosError(answer));  // the platform's refusal, for whoever tells it
        return false;
    }
    ULONG nameBytes = 0;
    std::memcpy(&facts.attributes, all + kAttributesAt, sizeof facts.attributes);
    std::memcpy(&facts.names, all + kNamesAt, sizeof facts.names);
    std::memcpy(&nameBytes, all + kNameLengthAt, sizeof nameBytes);
    const std::size_t length = nameBytes / sizeof(WCHAR);
    // The name arrives counted, without a terminator, so one place is kept for the null: 260
    // characters still pass, 261 are refused.
    if (length >= MAX_PATH + 1) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::memcpy(facts.path, all + kNameAt, length * sizeof(WCHAR));
    facts.path[length] = 0;
    return true;
}

// Answers the number of wide characters, or 0 for a name that is not a single component: empty,
// 260 bytes or longer, "." or "..", or holding a slash of either kind. So "setup.exe" gives 9 and
// "..\x" gives 0. The result has no terminator; callers pass the count on.
int PlainName(const char* name, std::size_t length, WCHAR (&wide)[MAX_PATH]) {
    if (length == 0 || length >= MAX_PATH || (length == 1 && name[0] == '.') ||
        (length == 2 && name[0] == '.' && name[1] == '.') || std::memchr(name, '\\', length) ||
        std::memchr(name, '/', length))
        return 0;
    // Bytes that the code page cannot map make the conversion fail instead of turning into some
    // other name.
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), wide, MAX_PATH);
    return n > 0 ? n : 0;
}

// Resolves name from the folder's handle, not from a path, so renaming or replacing a folder
// further up cannot redirect it. Failure is null, not INVALID_HANDLE_VALUE, with the last error
// set; an opened handle is the caller's to close.
HANDLE OpenInWide(HANDLE folder, const WCHAR* name, int length, ACCESS_MASK access, ULONG share, ULONG disposition,
                  ULONG kind, PSECURITY_DESCRIPTOR descriptor) {
    // UNICODE_STRING counts bytes, not characters: a name of 9 takes 18.
    const USHORT bytes = static_cast<USHORT>(length * sizeof(WCHAR));
    UNICODE_STRING objectName = {bytes, bytes, const_cast<WCHAR*>(name)};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK status;
    HANDLE opened = nullptr;
    // FILE_OPEN_REPARSE_POINT opens a link itself instead of its target. The synchronous mode
    // requires SYNCHRONIZE, hence its addition to whatever access was asked for.
    const NTSTATUS answer =
        SecurityCalls.NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                   share, disposition, kind | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
    if (NT_SUCCESS(answer)) return opened;
    SetLastError(RtlNtStatusToDosError(answer));
    return nullptr;
}

HANDLE OpenIn(HANDLE folder, const char* name, std::size_t length, ACCESS_MASK access, ULONG share, ULONG disposition,
              ULONG kind, PSECURITY_DESCRIPTOR descriptor) {
    WCHAR wide[MAX_PATH];
    const int n = PlainName(name, length, wide);
    if (n) return OpenInWide(folder, wide, n, access, share, disposition, kind, descriptor);
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
}

// Joins folderPath and name and compares the result with the path the platform reports, ignoring
// case. folderPath must have the form ReadEntry gives, which starts at the volume's root without a
// drive: "\Temp\kit" and "a.txt" match "\temp\KIT\A.TXT". A joined path too long for the buffer
// counts as no match.
bool IsNamedIn(const WCHAR* actual, const WCHAR* folderPath, const WCHAR* name, int length) {
    WCHAR expected[2 * (MAX_PATH + 1)];
    std::size_t n = std::wcslen(folderPath);
    if (n + 1 + static_cast<std::size_t>(length) >= sizeof expected / sizeof(WCHAR)) return false;
    std::wmemcpy(expected, folderPath, n);
    if (n == 0 || expected[n - 1] != L'\\') expected[n++] = L'\\';  // a volume's root ends in one already
    std::wmemcpy(expected + n, name, static_cast<std::size_t>(length));
    return CompareStringOrdinal(actual, -1, expected, static_cast<int>(n) + length, TRUE) == CSTR_EQUAL;
}

// Opens only what exists, and hands out the handle only if the entry's own path is the expected
// one; otherwise the handle is closed and the result is empty. Use facts only with a handle that
// was returned.
UniqueFile OpenExamined(HANDLE folder, const WCHAR* folderPath, const WCHAR* name, int length, ACCESS_MASK access,
                        ULONG share, ULONG kind, EntryFacts& facts) {
    UniqueFile h(OpenInWide(folder, name, length, access, share, FILE_OPEN, kind));
    if (h && !(ReadEntry(h.Get(), facts) && IsNamedIn(facts.path, folderPath, name, length))) h.Reset();
    return h;
}

// What is done to an open entry through its handle (FILE_INFORMATION_CLASS values).
constexpr ULONG kFileBasicInformation = 4, kFileRenameInformation = 10, kFileDispositionInformation = 13,
                kFileDispositionInformationEx = 64, kFileCaseSensitiveInformation = 71;

// Hands back the raw status because MakeCaseBlind and RenameAside must tell one refusal from
// another; SetEntry reduces it to yes or no.
NTSTATUS SetEntryStatus(HANDLE h, ULONG what, void* information, ULONG size) {
    IO_STATUS_BLOCK status;
    return SecurityCalls.NtSetInformationFile(h, &status, information, size, static_cast<FILE_INFORMATION_CLASS>(what));
}

bool SetEntry(HANDLE h, ULONG what, void* information, ULONG size) {
    return NT_SUCCESS(SetEntryStatus(h, what, information, size));
}

// The handle needs DELETE access, and the entry goes only when its handles are closed. A read-only
// file is refused here.
bool MarkDeleted(HANDLE h) {
    BOOLEAN deleteFile = TRUE;
    return SetEntry(h, kFileDispositionInformation, &deleteFile, sizeof deleteFile);
}

// Deletes a read-only file without changing its attributes first. Platforms or file systems that
// do not know this newer class answer false.
bool MarkDeletedIgnoringReadOnly(HANDLE h) {
    constexpr ULONG kDelete = 0x1, kIgnoreReadOnlyAttribute = 0x10;
    ULONG flags = kDelete | kIgnoreReadOnlyAttribute;
    return SetEntry(h, kFileDispositionInformationEx, &flags, sizeof flags);
}

bool MakeCaseBlind(HANDLE folder) {
    ULONG flags = 0;  // not FILE_CS_FLAG_CASE_SENSITIVE_DIR
    const NTSTATUS answer = SetEntryStatus(folder, kFileCaseSensitiveInformation, &flags, sizeof flags);
    // These three refusals mean that case sensitivity per folder is unknown here, so there is
    // nothing to switch off.
    if (NT_SUCCESS(answer) || answer == kStatusInvalidInfoClass || answer == kStatusNotImplemented ||
        answer == kStatusNotSupported)
        return true;
    SetLastError(RtlNtStatusToDosError(answer));  // the platform's refusal, for whoever tells it
    return false;
}

// Builds the new name from the old one, the clock, the process id and the attempt: "kit" at low
// time 1a2b3c4d in process 12f4 first becomes "kit.1a2b3c4d12f40". The clock is read once, so only
// the last digit, 0 to f, changes between the 16 tries.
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
        // The new name is resolved from this held folder, which also lets the entry move there
        // from another folder of the same volume.
        rename->RootDirectory = above;
        rename->FileNameLength = static_cast<DWORD>(wide * sizeof(WCHAR));
        const NTSTATUS answer = SetEntryStatus(h, kFileRenameInformation, rename, sizeof buffer);
        if (NT_SUCCESS(answer)) return true;
        if (answer != kStatusObjectNameCollision) return false;  // only a name taken tries another
    }
    return false;
}

bool TakeOffReadOnly(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    // Zero attributes would mean "leave as they are", and the read-only mark would stay: 0x01
    // becomes 0 and then 0x80, while 0x21 simply becomes 0x20. The times left at zero in basic are
    // unchanged for the same reason.
    if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetEntry(h, kFileBasicInformation, &basic, sizeof basic);
}

}  // namespace safety
