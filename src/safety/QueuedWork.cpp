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

// A value of a key of HKEY_LOCAL_MACHINE as UTF-16 text (its characters, without what follows the
// last one); empty when there is none or it is no text.
std::vector<WCHAR> MachineText(HKEY key, const WCHAR* name, DWORD types) {
    std::vector<WCHAR> text;
    DWORD type = 0, size = 0;
    if (!key || RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !((1u << type) & types))
        return text;
    text.resize(size / sizeof(WCHAR) + 1);
    size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        text.clear();
    else
        text.resize(size / sizeof(WCHAR));
    return text;
}

// Where a path written in a command ends: at a quote, a separator of arguments or the end.
bool EndsPath(WCHAR c) { return c == 0 || c == L'"' || c == L',' || c == L';' || c == L' ' || c == L'\t'; }

}  // namespace

TQueuedWork::TQueuedWork(const std::string& folder) {
    WCHAR wide[MAX_PATH];
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, folder.c_str(), -1, wide, MAX_PATH);
    if (n <= 1) return;
    folder_.assign(wide, static_cast<std::size_t>(n - 1));
    if (folder_.back() != L'\\') folder_ += L'\\';
    // The session manager's key is the machine's, whatever the width; RunOnce has one per width:
    // the 32-bit programs' one is read by its place in the machine's own view (where the
    // platform's view of 32-bit keys is slow to open: Wine), and on a 32-bit Windows is not there.
    base::UniqueKey sessionManager = MachineKey(L"System\\CurrentControlSet\\Control\\Session Manager", 0);
    AddRenames(sessionManager.Get(), L"PendingFileRenameOperations");
    AddRenames(sessionManager.Get(), L"PendingFileRenameOperations2");
    AddCommands(L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    AddCommands(L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
}

void TQueuedWork::AddRenames(HKEY sessionManager, const WCHAR* valueName) {
    const std::vector<WCHAR> pairs = MachineText(sessionManager, valueName, 1u << REG_MULTI_SZ);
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
    base::UniqueKey key = MachineKey(runOnce, KEY_WOW64_64KEY);
    for (DWORD i = 0; key; ++i) {
        WCHAR name[256];
        DWORD nameLength = 256;
        if (RegEnumValueW(key.Get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::vector<WCHAR> command = MachineText(key.Get(), name, (1u << REG_SZ) | (1u << REG_EXPAND_SZ));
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
    if (length >= MAX_PATH) return;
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
    for (const std::wstring& named : named_)
        if (SameText(named.data(), named.size(), relative, static_cast<std::size_t>(length))) return true;
    return false;
}

}  // namespace safety
