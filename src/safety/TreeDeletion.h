// The deletion of a tree in a held folder, entry by entry through handles, never through a link,
// keeping what queued work names.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cwchar>

#include "safety/QueuedWork.h"

namespace safety {

// Deeper than any setup goes: a tree deeper than this stays.
constexpr int kDeepestTree = 64;

// What a deletion keeps: the entries that queued work names (null: none), a folder with
// everything in it, below the held folder whose path on its volume is rootLength characters long.
// What another program holds stays too: the deletion notes why in held (a sharing or lock
// violation), for a wait.
struct TQueuedKept {
    const TQueuedWork* queued;
    std::size_t rootLength;
    mutable DWORD held = ERROR_SUCCESS;
    // Notes the refusal error of an entry that stays where another program holding it explains it.
    void Held(DWORD error) const {
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) held = error;
    }
    // True when the entry name (length characters) of the folder at folderPath (on its volume) is
    // one of them: asked before it is opened (as where it cannot be).
    bool KeepsName(const WCHAR* folderPath, const WCHAR* name, int length) const {
        WCHAR path[2 * (MAX_PATH + 1)];
        const std::size_t n = std::wcslen(folderPath), size = static_cast<std::size_t>(length);
        if (!queued) return false;
        if (n + 1 + size >= sizeof path / sizeof path[0]) return true;  // too long to tell: kept
        std::wmemcpy(path, folderPath, n);
        path[n] = L'\\';
        std::wmemcpy(path + n + 1, name, size);
        path[n + 1 + size] = 0;
        return Keeps(path);
    }
    // True when the entry at path (on its volume) is one of them.
    bool Keeps(const WCHAR* path) const {
        const std::size_t length = std::wcslen(path);
        return queued && length > rootLength + 1 &&
               queued->Names(path + rootLength + 1, static_cast<int>(length - rootLength - 1));
    }
};

// One entry of a held folder deleted whole, decided on what the handle opened shows (the listing
// only chooses how it is opened): a link is deleted itself, a folder once everything in it is
// gone, anything else as it is. Nothing that leads elsewhere is opened twice or gone through.
bool DeleteEntryWhole(HANDLE folder, const WCHAR* folderPath, const WCHAR* name, int length, DWORD listed, int depth,
                      const TQueuedKept& kept);

}  // namespace safety
