// Removal at the next restart. Nothing here raises; the session manager's lists are read whole
// into vectors.
#include "safety/RestartRemoval.h"

#include "base/Handles.h"
#include "safety/QueuedWork.h"

namespace safety {

const char* const kRemovedAtRestart = "Removed at restart.txt";

namespace {

bool SameText(const WCHAR* a, std::size_t aLength, const WCHAR* b, std::size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// One list of the session manager's without the program's own removals (relative, still to be
// found, loses each one found; folderFound once the folder's own is). False when it cannot be
// read or written.
bool ForgetIn(HKEY sessionManager, const WCHAR* valueName, const std::wstring& folder,
              std::vector<std::wstring>& relative, bool& folderFound) {
    DWORD type = 0, size = 0;
    LONG answer = RegQueryValueExW(sessionManager, valueName, nullptr, &type, nullptr, &size);
    if (answer == ERROR_FILE_NOT_FOUND) return true;
    if (answer == ERROR_SUCCESS && type != REG_MULTI_SZ) return true;  // no list the system reads: nothing of ours
    if (answer != ERROR_SUCCESS || size > TQueuedWork::kLargestValue || size % sizeof(WCHAR)) {
        SetLastError(answer != ERROR_SUCCESS ? static_cast<DWORD>(answer) : ERROR_INVALID_DATA);
        return false;
    }
    std::vector<WCHAR> list(size / sizeof(WCHAR) + 1, 0);
    DWORD read = static_cast<DWORD>(list.size() * sizeof(WCHAR));
    answer = RegQueryValueExW(sessionManager, valueName, nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &read);
    if (answer != ERROR_SUCCESS || type != REG_MULTI_SZ) {
        SetLastError(answer != ERROR_SUCCESS ? static_cast<DWORD>(answer) : ERROR_INVALID_DATA);  // changed meanwhile
        return false;
    }
    list.resize(read / sizeof(WCHAR));
    list.push_back(0);  // ended, whatever was stored
    // Source and target by turns, each ended by a null, up to an empty source; a removal has an
    // empty target.
    std::vector<WCHAR> kept;
    bool dropped = false;
    for (std::size_t at = 0; at < list.size() && list[at];) {
        const std::size_t sourceAt = at;
        while (at < list.size() && list[at]) ++at;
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
        bool ours = false;
        if (targetEnd == targetAt && length >= folder.size() && SameText(source, folder.size(), folder.data(), folder.size())) {
            if (length == folder.size()) {
                ours = !folderFound;
                folderFound = true;
            } else if (source[folder.size()] == L'\\') {
                const WCHAR* below = source + folder.size() + 1;
                const std::size_t belowLength = length - folder.size() - 1;
                for (auto it = relative.begin(); !ours && it != relative.end(); ++it) {
                    if (!SameText(below, belowLength, it->data(), it->size())) continue;
                    relative.erase(it);
                    ours = true;
                    break;
                }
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
    if (!dropped) return true;
    if (kept.empty()) answer = RegDeleteValueW(sessionManager, valueName);
    else {
        kept.push_back(0);
        answer = RegSetValueExW(sessionManager, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                                static_cast<DWORD>(kept.size() * sizeof(WCHAR)));
    }
    if (answer != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(answer));
    return answer == ERROR_SUCCESS;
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
    std::vector<std::wstring> toFind = relative;
    bool folderFound = false;
    return ForgetIn(sessionManager.Get(), L"PendingFileRenameOperations", folder, toFind, folderFound) &&
           ForgetIn(sessionManager.Get(), L"PendingFileRenameOperations2", folder, toFind, folderFound);
}

std::wstring RemovedAtRestartText(const std::vector<std::wstring>& relative) {
    std::wstring text;
    for (const std::wstring& path : relative) text += path + L"\r\n";
    return text;
}

bool ReadRemovedAtRestart(const WCHAR* text, std::size_t length, std::vector<std::wstring>& relative) {
    relative.clear();
    for (std::size_t at = 0; at < length;) {
        std::size_t end = at;
        while (end < length && text[end] != L'\r' && text[end]) ++end;
        if (end == at || end - at >= MAX_PATH || end + 1 >= length || text[end] != L'\r' || text[end + 1] != L'\n')
            return false;
        relative.emplace_back(text + at, end - at);
        at = end + 2;
    }
    return true;
}

}  // namespace safety
