// What is done to one entry of a held folder through a handle: opening a name of the folder's own
// (never through a link), asking what it is, renaming, marking it deleted. For the safeguards'
// own folder code (PrivateFolder.cpp, TreeDeletion.cpp) only.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "base/Handles.h"

namespace safety {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The platform's statuses that are told apart here (their names in the platform's ntstatus.h).
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BBL);

// What one asking tells of an open file or folder: its attributes, its number of names, and its
// path on its volume ("\\dir\\name": where it really is, whatever name it was opened by).
struct EntryFacts {
    DWORD attributes = 0, names = 0;
    WCHAR path[MAX_PATH + 1];
};

// What the open entry h is (into facts); false, with the platform's refusal as the last error,
// when the platform does not tell.
bool ReadEntry(HANDLE h, EntryFacts& facts);

// One plain name of a folder's own in UTF-16: no separator, and neither "." nor "..". Its
// length in characters, 0 when it is no such name.
int PlainName(const char* name, std::size_t length, WCHAR (&wide)[MAX_PATH]);

// A name in a held folder, opened or made through the hold: nothing but that folder's own entry
// of that name, never what a link or mount point leads to. kind is FILE_NON_DIRECTORY_FILE,
// FILE_DIRECTORY_FILE or 0 (either); what is made gets descriptor (null: what the folder hands
// down).
HANDLE OpenInWide(HANDLE folder, const WCHAR* name, int length, ACCESS_MASK access, ULONG share, ULONG disposition,
                  ULONG kind, PSECURITY_DESCRIPTOR descriptor = nullptr);

// The same for a name in the ANSI code page; null when it is no plain name.
HANDLE OpenIn(HANDLE folder, const char* name, std::size_t length, ACCESS_MASK access, ULONG share, ULONG disposition,
              ULONG kind, PSECURITY_DESCRIPTOR descriptor = nullptr);

// True when an entry whose path on its volume is actual is where its folder (at folderPath) has
// name: it was not reached through a link. Windows does not go through a link when asked not to,
// but a platform may still (Wine through a host's symbolic link).
bool IsNamedIn(const WCHAR* actual, const WCHAR* folderPath, const WCHAR* name, int length);

// name in the held folder at folderPath, opened through the hold and examined (into facts); empty
// when it cannot be opened or is not that folder's own entry of that name.
base::UniqueFile OpenExamined(HANDLE folder, const WCHAR* folderPath, const WCHAR* name, int length, ACCESS_MASK access,
                        ULONG share, ULONG kind, EntryFacts& facts);

// The platform's status for one setting of an open entry.
NTSTATUS SetEntryStatus(HANDLE h, ULONG what, void* information, ULONG size);

// The same, as whether it was done.
bool SetEntry(HANDLE h, ULONG what, void* information, ULONG size);

// The entry's name deleted when its last handle is closed.
bool MarkDeleted(HANDLE h);

// The name deleted whatever the file's read-only attribute, which stays as it is: the platform's
// delete that ignores it (Windows 10 1809 on). False where the platform has none.
bool MarkDeletedIgnoringReadOnly(HANDLE h);

// The folder's names told apart without regard to case, as everywhere else on Windows, whatever
// its volume's root passed on to it (Windows 10 from 1803 on keeps that per folder). True where
// that is done, or where the platform keeps no such setting.
bool MakeCaseBlind(HANDLE folder);

// The entry h, a name in the folder above, renamed to a new name beside it made from name: one
// that nothing has (nothing is ever replaced).
bool RenameAside(HANDLE h, HANDLE above, const char* name);

// The read-only attribute taken off, and nothing else changed (a time of 0 is left as it is).
bool TakeOffReadOnly(HANDLE h, DWORD attributes);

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

}  // namespace safety
