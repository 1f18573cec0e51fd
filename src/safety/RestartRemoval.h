// Removal at the next restart: what the close cannot remove now (another program still holds it)
// is queued for the system to remove when it next starts, and forgotten again by a later start
// that removes it first.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace safety {

// The list that a close leaves in the folder beside what it queued: the paths below the folder
// that it queued for removal at the restart, so that a later start tells the program's own
// queued removals from what another setup queued. A file of the folder's own, written through
// its hold, in a folder that only administrators may change.
extern const char* const kRemovedAtRestart;

// path (a full path) queued for removal at the next restart, as the system offers a program of
// an administrator (the session manager's PendingFileRenameOperations: a rename with no target).
// False when it could not be queued (the platform's refusal as the last error).
[[nodiscard]] bool TryQueueRemovalAtRestart(const std::wstring& path);

// Forgets the removals at the restart of each of relative below folder (a full path, without a
// backslash at its end; "" for the folder itself) that this program queued: one queued removal of
// each, in the session manager's PendingFileRenameOperations (where MoveFileEx queues them), and
// nothing else (what another setup queued stays, a second removal of the same path among it, and
// the second list whole). The list is written back only while it is as it was read. True when none
// of them is queued any more, or none was; false when the list cannot be read or written, or holds
// more after its end (the platform's refusal as the last error): then the queued removals may still
// name the folder, which must stay, so that whoever made an entry at its name before the restart
// never has the system remove what that leads to.
[[nodiscard]] bool TryForgetRemovalsAtRestart(const std::wstring& folder, const std::vector<std::wstring>& relative);

// relative as kRemovedAtRestart holds it (each path followed by CR LF, in UTF-16), and back. Read
// answers false for a list that is not such (a path without its line's end, an empty one, one
// longer than any path below a folder can be, one with an empty, "." or ".." name or a character
// that no name holds).
// The longest list written or read, in characters: more than a folder of a setup's holds.
constexpr std::size_t kLongestRemovedAtRestart = 32 * 1024;
std::wstring RemovedAtRestartText(const std::vector<std::wstring>& relative);
[[nodiscard]] bool ReadRemovedAtRestart(const WCHAR* text, std::size_t length, std::vector<std::wstring>& relative);

}  // namespace safety
