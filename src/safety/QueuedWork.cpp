// Nothing here raises; the registry's texts are read whole into vectors.
#include "safety/QueuedWork.h"

#include <algorithm>
#include <cwchar>

#include "base/Handles.h"
#include "safety/Trust.h"

namespace safety {

namespace {

bool SameText(const WCHAR* a, std::size_t aLength, const WCHAR* b, std::size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// Where a path written in a command ends: at a quote, a separator of arguments or the end.
bool EndsPath(WCHAR c) { return c == 0 || c == L'"' || c == L',' || c == L';' || c == L' ' || c == L'\t'; }

}  // namespace

TQueuedWork::TQueuedWork(const std::string& folder) {
    WCHAR wide[MAX_PATH];
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, folder.c_str(), -1, wide, MAX_PATH);
    if (n <= 1) {
        unreadable_ = true;  // nothing can be compared with a folder that has no path
        return;
    }
    folder_.assign(wide, static_cast<std::size_t>(n - 1));
    if (folder_.back() != L'\\') folder_ += L'\\';
    // The session manager's key is the machine's, whatever the width; RunOnce has one per width:
    // the 32-bit programs' one is read by its place in the machine's own view (where the
    // platform's view of 32-bit keys is slow to open: Wine), and on a 32-bit Windows is not there.
    base::UniqueKey sessionManager = Key(L"System\\CurrentControlSet\\Control\\Session Manager", 0);
    AddRenames(sessionManager.Get(), L"PendingFileRenameOperations");
    AddRenames(sessionManager.Get(), L"PendingFileRenameOperations2");
    AddCommands(L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    AddCommands(L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
}

base::UniqueKey TQueuedWork::Key(const WCHAR* path, REGSAM view) {
    LONG answer = ERROR_SUCCESS;
    base::UniqueKey key = MachineKey(path, view, &answer);
    if (answer != ERROR_SUCCESS && answer != ERROR_FILE_NOT_FOUND) unreadable_ = true;
    return key;
}

std::vector<WCHAR> TQueuedWork::Text(HKEY key, const WCHAR* name, DWORD types) {
    std::vector<WCHAR> text;
    if (!key) return text;
    DWORD type = 0, size = 0;
    const LONG asked = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (asked == ERROR_FILE_NOT_FOUND) return text;
    // There, and not text of its kind, too large, or half a character: no list the system would
    // read as the program reads it.
    if (asked != ERROR_SUCCESS || type >= 32 || !((1u << type) & types) || size > kLargestValue || size % sizeof(WCHAR)) {
        unreadable_ = true;
        return text;
    }
    text.resize(size / sizeof(WCHAR) + 1);
    size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    // Changed since it was measured (grown, gone, of another type): read as it was not.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
        type >= 32 || !((1u << type) & types) || size % sizeof(WCHAR)) {
        unreadable_ = true;
        text.clear();
    } else {
        text.resize(size / sizeof(WCHAR));
    }
    return text;
}

void TQueuedWork::AddRenames(HKEY sessionManager, const WCHAR* valueName) {
    const std::vector<WCHAR> pairs = Text(sessionManager, valueName, 1u << REG_MULTI_SZ);
    // Source and target by turns, each ended by a null (the target of a deletion is empty), to
    // the value's end.
    bool source = true;
    for (std::size_t at = 0; at < pairs.size(); source = !source) {
        std::size_t end = at;
        while (end < pairs.size() && pairs[end]) ++end;
        const WCHAR* path = pairs.data() + at;
        std::size_t length = end - at;
        // "\??\C:\..." as the platform writes it.
        if (length >= 4 && (SameText(path, 4, L"\\??\\", 4) || SameText(path, 4, L"\\\\?\\", 4))) {
            path += 4;
            length -= 4;
        }
        if (source && length) AddPath(path, length);
        at = end + 1;
    }
}

void TQueuedWork::AddCommands(const WCHAR* runOnce) {
    base::UniqueKey key = Key(runOnce, KEY_WOW64_64KEY);
    for (DWORD i = 0; key; ++i) {
        // The longest name that a value may have, and its null.
        WCHAR name[16384];
        DWORD nameLength = 16384;
        const LONG listed = RegEnumValueW(key.Get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_NO_MORE_ITEMS) break;
        if (listed != ERROR_SUCCESS) {
            unreadable_ = true;
            break;
        }
        const std::vector<WCHAR> command = Text(key.Get(), name, (1u << REG_SZ) | (1u << REG_EXPAND_SZ));
        // The folder's short form too, in which a setup may write it (C:\QUORVA~1): asked of the
        // file system once, and only for a command that has a short name in it.
        if (!shortAsked_ && std::find(command.begin(), command.end(), L'~') != command.end()) {
            shortAsked_ = true;
            WCHAR shortForm[MAX_PATH];
            const DWORD s = GetShortPathNameW(folder_.c_str(), shortForm, MAX_PATH);
            if (s > 0 && s < MAX_PATH && !SameText(shortForm, s, folder_.data(), folder_.size()))
                shortFolder_.assign(shortForm, s);
        }
        // Every path in it that begins with the folder's, to where it ends.
        for (const std::wstring* prefix : {&folder_, &shortFolder_}) {
            if (prefix->empty() || command.size() < prefix->size()) continue;
            for (std::size_t at = 0; at + prefix->size() <= command.size(); ++at) {
                if (!SameText(command.data() + at, prefix->size(), prefix->data(), prefix->size())) continue;
                std::size_t end = at + prefix->size();
                while (end < command.size() && !EndsPath(command[end])) ++end;
                AddPath(command.data() + at, end - at);
            }
        }
    }
}

void TQueuedWork::AddPath(const WCHAR* path, std::size_t length) {
    if (length >= MAX_PATH) {
        // Too long to be compared in its long form: where it may lie in the folder (its path
        // begins with the folder's, or has a short name in it), it is taken to name everything.
        if ((length >= folder_.size() && SameText(path, folder_.size(), folder_.data(), folder_.size())) ||
            std::find(path, path + length, L'~') != path + length)
            unreadable_ = true;
        return;
    }
    WCHAR given[MAX_PATH], full[MAX_PATH];
    std::wmemcpy(given, path, length);
    given[length] = 0;
    // Its long form, as the entries are listed (a setup may write short names).
    const DWORD n = GetLongPathNameW(given, full, MAX_PATH);
    const WCHAR* named = n > 0 && n < MAX_PATH ? full : given;
    const std::size_t namedLength = n > 0 && n < MAX_PATH ? n : length;
    if (namedLength > folder_.size() && SameText(named, folder_.size(), folder_.data(), folder_.size()))
        named_.emplace_back(named + folder_.size(), namedLength - folder_.size());
}

bool TQueuedWork::Names(const WCHAR* relative, int length) const {
    if (unreadable_) return true;
    const std::size_t size = static_cast<std::size_t>(length);
    for (const std::wstring& named : named_)
        if (named.size() <= size && SameText(named.data(), named.size(), relative, named.size()) &&
            (named.size() == size || relative[named.size()] == L'\\'))
            return true;
    return false;
}

}  // namespace safety
