// Removal at the next restart. Nothing here raises; the session manager's lists are read whole
// into vectors.
#include "safety/RestartRemoval.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "base/Handles.h"
#include "safety/QueuedWork.h"

namespace safety {

const char* const kRemovedAtRestart = "Removed at restart.txt";

namespace {

bool SameText(const WCHAR* a, std::size_t aLength, const WCHAR* b, std::size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// The value valueName of the session manager's key as it stands: its bytes, empty where it is not
// there; false where it cannot be read, or is too large to be a list of renames.
bool ReadValue(HKEY sessionManager, const WCHAR* valueName, DWORD& type, std::vector<BYTE>& bytes) {
    LONG answer = ERROR_MORE_DATA;
    // Measured, then read; measured again where it grew in between.
    for (int attempt = 0; attempt < 4 && answer == ERROR_MORE_DATA; ++attempt) {
        bytes.clear();
        DWORD size = 0;
        answer = RegQueryValueExW(sessionManager, valueName, nullptr, &type, nullptr, &size);
        if (answer == ERROR_SUCCESS && size > TQueuedWork::kLargestValue) answer = ERROR_INVALID_DATA;
        if (answer == ERROR_SUCCESS) {
            bytes.resize(size);
            answer = RegQueryValueExW(sessionManager, valueName, nullptr, &type, bytes.data(), &size);
            bytes.resize(answer == ERROR_SUCCESS ? size : 0);
        }
    }
    if (answer == ERROR_FILE_NOT_FOUND) return true;  // not there (any more): nothing
    if (answer != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(answer));
    return answer == ERROR_SUCCESS;
}

// One list of the session manager's without the program's own removals: for each path of relative
// (below folder; "" for the folder itself) still in toFind, one removal (a rename with no target),
// which is then taken out of toFind. False when the list cannot be read or written, or holds more
// after its end than a list of renames does (then it is left as it is). A value of another type
// is no list that the system reads, and holds nothing of the program's: left as it is too.
bool ForgetIn(HKEY sessionManager, const WCHAR* valueName, const std::wstring& folder, std::vector<std::wstring>& toFind) {
    // Read, changed and written back only where it is still as it was read: another setup's
    // rename queued in between is never written over (tried again, a few times, then refused).
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        std::vector<BYTE> bytes;
        if (!ReadValue(sessionManager, valueName, type, bytes)) return false;
        if (bytes.empty() || type != REG_MULTI_SZ) return true;  // none, or no list that the system reads
        if (bytes.size() % sizeof(WCHAR)) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        std::vector<WCHAR> list(bytes.size() / sizeof(WCHAR));
        std::memcpy(list.data(), bytes.data(), bytes.size());
        list.push_back(0);  // ended, whatever was stored
        // Source and target by turns, each ended by a null, up to an empty source: nothing but
        // nulls may follow.
        std::vector<std::wstring> found = toFind;
        std::vector<WCHAR> kept;
        bool dropped = false;
        std::size_t at = 0;
        while (at < list.size() && list[at]) {
            const std::size_t sourceAt = at;
            while (list[at]) ++at;
            const std::size_t sourceEnd = at++;
            const std::size_t targetAt = at;
            while (at < list.size() && list[at]) ++at;
            const std::size_t targetEnd = at < list.size() ? at++ : at;
            const WCHAR* source = list.data() + sourceAt;
            std::size_t length = sourceEnd - sourceAt;
            if (length >= 4 && SameText(source, 4, L"\\??\\", 4)) {
                source += 4;
                length -= 4;
            }
            // Ours only as the program queued it: the folder's path exactly, or a path below it.
            bool ours = false;
            if (targetEnd == targetAt && length >= folder.size() && SameText(source, folder.size(), folder.data(), folder.size()) &&
                (length == folder.size() || (length > folder.size() + 1 && source[folder.size()] == L'\\'))) {
                const WCHAR* below = source + folder.size() + (length > folder.size());
                const std::size_t belowLength = length - folder.size() - (length > folder.size());
                for (auto it = found.begin(); it != found.end(); ++it) {
                    if (!SameText(below, belowLength, it->data(), it->size())) continue;
                    found.erase(it);
                    ours = true;
                    break;
                }
            }
            if (ours) {
                dropped = true;
                continue;
            }
            kept.insert(kept.end(), list.begin() + static_cast<std::ptrdiff_t>(sourceAt),
                        list.begin() + static_cast<std::ptrdiff_t>(targetEnd));
            kept.push_back(0);
        }
        if (std::find_if(list.begin() + static_cast<std::ptrdiff_t>(at), list.end(), [](WCHAR c) { return c != 0; }) != list.end()) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        if (!dropped) return true;
        DWORD nowType = 0;
        std::vector<BYTE> now;
        if (!ReadValue(sessionManager, valueName, nowType, now)) return false;
        if (now != bytes || nowType != type) continue;
        LONG answer;
        if (kept.empty()) {
            answer = RegDeleteValueW(sessionManager, valueName);
        } else {
            kept.push_back(0);
            answer = RegSetValueExW(sessionManager, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                                    static_cast<DWORD>(kept.size() * sizeof(WCHAR)));
        }
        if (answer != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(answer));
            return false;
        }
        toFind = found;
        return true;
    }
    SetLastError(ERROR_BUSY);  // changed at every reading: another program writes it now
    return false;
}

}  // namespace

bool TryQueueRemovalAtRestart(const std::wstring& path) {
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool TryForgetRemovalsAtRestart(const std::wstring& folder, const std::vector<std::wstring>& relative) {
    base::UniqueKey sessionManager;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                                      KEY_QUERY_VALUE | KEY_SET_VALUE, sessionManager.Put());
    if (opened != ERROR_SUCCESS) {
        sessionManager.Reset();
        SetLastError(static_cast<DWORD>(opened));
        return false;
    }
    // MoveFileEx queues them in this list alone: what the second list holds is another program's.
    std::vector<std::wstring> toFind = relative;
    return ForgetIn(sessionManager.Get(), L"PendingFileRenameOperations", folder, toFind);
}

std::wstring RemovedAtRestartText(const std::vector<std::wstring>& relative) {
    std::wstring text;
    for (const std::wstring& path : relative) text += path + L"\r\n";
    return text;
}

namespace {
// True for a path below a folder as the list holds it: plain names, each neither empty nor "." nor
// "..", with no character that no name holds, joined by single backslashes.
bool PlainPath(const WCHAR* path, std::size_t length) {
    for (std::size_t at = 0, name = 0; at <= length; ++at) {
        if (at < length && path[at] != L'\\') {
            if (path[at] < 32 || std::wcschr(L"\"*/:<>?|", path[at])) return false;
            continue;
        }
        const std::size_t n = at - name;
        if (n == 0 || (n == 1 && path[name] == L'.') || (n == 2 && path[name] == L'.' && path[name + 1] == L'.'))
            return false;
        name = at + 1;
    }
    return true;
}
}  // namespace

bool ReadRemovedAtRestart(const WCHAR* text, std::size_t length, std::vector<std::wstring>& relative) {
    relative.clear();
    for (std::size_t at = 0; at < length;) {
        std::size_t end = at;
        while (end < length && text[end] != L'\r' && text[end]) ++end;
        if (end == at || end - at >= MAX_PATH || end + 1 >= length || text[end] != L'\r' || text[end + 1] != L'\n' ||
            !PlainPath(text + at, end - at))
            return false;
        relative.emplace_back(text + at, end - at);
        at = end + 2;
    }
    return true;
}

}  // namespace safety
