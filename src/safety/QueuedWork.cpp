// Nothing here raises; the registry's texts are read whole into vectors.
#include "safety/QueuedWork.h"

#include <algorithm>
#include <cwchar>

#include "base/Handles.h"
#include "safety/TrustedEnvironment.h"

namespace safety {

namespace {

bool SameText(const WCHAR* a, std::size_t aLength, const WCHAR* b, std::size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// Where text (size characters) holds what (length characters, at least one) from at on, without
// regard to case; size where it does not.
std::size_t FindText(const WCHAR* text, std::size_t size, std::size_t at, const WCHAR* what, std::size_t length) {
    for (; length && at + length <= size; ++at)
        if (SameText(text + at, length, what, length)) return at;
    return size;
}

// True for a character that no name holds (the platform refuses it in a file's or a folder's name).
bool InNoName(WCHAR c) { return c < 32 || std::wcschr(L"\"*/:<>?|", c); }

// True when the path that command names from at on is quoted: it begins just after a quote.
bool Quoted(const WCHAR* command, std::size_t at) { return at > 0 && command[at - 1] == L'"'; }

// True when the path from first to end, whose last name begins after first, names its entry as
// the platform reads it: a last name with an extension (a program's is looked for with ".exe"
// added) that ends in neither a dot nor a blank (which are dropped).
bool AsWritten(const WCHAR* first, const WCHAR* end) {
    const WCHAR* name = end;
    while (name > first && name[-1] != L'\\') --name;
    return std::find(name, end, L'.') != end && end[-1] != L'.' && end[-1] != L' ';
}

// Hands keep each place where the path that command (size characters) names from at on may end,
// the folder's part of it being prefix characters long; false where its end cannot be told with
// certainty.
// - Unquoted, it ends at the first blank, comma, semicolon or character that no name holds. A
//   blank, comma or semicolon may as well belong to the name (a program written unquoted,
//   C:\...\My Setup.exe /q, is looked for at each of its blanks in turn; "x.dll,Entry" may be a
//   file's name, or rundll32's file and function): the end is certain only where nothing but
//   blanks follows, and the name is as written. A wildcard or a forward slash leads on in ways
//   not read here.
// - Quoted (just after a quote), it is one name to the closing quote, blanks and all, or a whole
//   command (cmd /c "C:\...\x.exe /q") whose program ends at one of its blanks: it may end at
//   each blank and at the closing quote, up to the first character that no name holds. Certain
//   where the quote is closed and one of those ends makes a name as written.
// Where a path is not certain, the cost of taking the work for unreadable is small: a folder
// that queued work names stays until the restart in any case.
template <typename Keep>
bool ForEachEnd(const WCHAR* command, std::size_t size, std::size_t at, std::size_t prefix, Keep keep) {
    const WCHAR* const below = command + at + prefix;
    const WCHAR* const last = command + size;
    if (!Quoted(command, at)) {
        const WCHAR* end = std::find_if(below, last, [](WCHAR c) { return InNoName(c) || std::wcschr(L" ,;", c); });
        if (std::find_if(end, last, [](WCHAR c) { return c != L' '; }) != last && std::wcschr(L" ,;*/?", *end))
            return false;
        keep(end);
        return AsWritten(below, end);
    }
    const WCHAR* const close = std::find(below, last, L'"');
    bool certain = false;
    for (const WCHAR* end = below; close != last && end <= close && (end == close || !InNoName(*end)); ++end) {
        if (end != close && *end != L' ') continue;
        keep(end);
        certain = certain || AsWritten(below, end);
    }
    return certain;
}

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
    // The session manager's key is the machine's, whatever the width; RunOnce and RunOnceEx have
    // one per width: the 32-bit programs' one is read by its place in the machine's own view
    // (where the platform's view of 32-bit keys is slow to open: Wine), and on a 32-bit Windows is
    // not there. The user's keys of Software are one for both widths.
    base::UniqueKey sessionManager = Key(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0);
    AddRenames(sessionManager.Get(), L"PendingFileRenameOperations", true);
    AddRenames(sessionManager.Get(), L"PendingFileRenameOperations2", false);
    const WCHAR* const runOnce = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    AddCommands(Key(HKEY_LOCAL_MACHINE, runOnce, KEY_WOW64_64KEY).Get());
    AddCommands(Key(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY).Get());
    AddCommands(Key(HKEY_CURRENT_USER, runOnce, KEY_WOW64_64KEY).Get());
    // RunOnceEx: its sections, and the lists of libraries (Depend) beside and in them.
    const WCHAR* const runOnceEx = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
    AddSections(Key(HKEY_LOCAL_MACHINE, runOnceEx, KEY_WOW64_64KEY).Get(), 2);
    AddSections(Key(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx", KEY_WOW64_64KEY).Get(), 2);
    AddSections(Key(HKEY_CURRENT_USER, runOnceEx, KEY_WOW64_64KEY).Get(), 2);
}

base::UniqueKey TQueuedWork::Key(HKEY parent, const WCHAR* path, REGSAM view) {
    base::UniqueKey key;
    const LONG answer = RegOpenKeyExW(parent, path, 0, KEY_READ | view, key.Put());
    if (answer != ERROR_SUCCESS) key.Reset();
    if (answer != ERROR_SUCCESS && answer != ERROR_FILE_NOT_FOUND) unreadable_ = true;
    return key;
}

std::vector<WCHAR> TQueuedWork::Text(HKEY key, const WCHAR* name, DWORD types, DWORD* read) {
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
        if (read) *read = type;
    }
    return text;
}

void TQueuedWork::AddRenames(HKEY sessionManager, const WCHAR* valueName, bool mayBeOwn) {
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
        if (source && length) {
            const std::size_t before = named_.size();
            AddPath(path, length);
            // A removal (its target, next, is empty), in the list where the program queues its own.
            if (mayBeOwn && named_.size() > before && (end + 1 >= pairs.size() || !pairs[end + 1]))
                removed_.push_back(named_.back());
        }
        at = end + 1;
    }
}

void TQueuedWork::Forgive(const std::vector<std::wstring>& own) {
    for (const std::wstring& path : own) {
        const auto same = [&](const std::wstring& named) {
            return SameText(named.data(), named.size(), path.data(), path.size());
        };
        const auto removal = std::find_if(removed_.begin(), removed_.end(), same);
        if (removal == removed_.end()) continue;
        removed_.erase(removal);
        named_.erase(std::find_if(named_.begin(), named_.end(), same));
    }
}

template <typename Each>
void TQueuedWork::ForEachName(HKEY key, bool keys, Each each) {
    for (DWORD i = 0; key; ++i) {
        // The longest name that a value may have, and its null (a key's is shorter).
        WCHAR name[16384];
        DWORD length = 16384;
        const LONG listed = keys ? RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)
                                 : RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_NO_MORE_ITEMS) return;
        if (listed != ERROR_SUCCESS) {
            unreadable_ = true;
            return;
        }
        each(name);
    }
}

void TQueuedWork::AddCommands(HKEY key) {
    ForEachName(key, false, [&](const WCHAR* name) {
        DWORD type = REG_NONE;
        std::vector<WCHAR> command = Text(key, name, (1u << REG_SZ) | (1u << REG_EXPAND_SZ), &type);
        command.erase(std::find(command.begin(), command.end(), L'\0'), command.end());  // as it is run: to its first null
        // Expanded where it is written to be, as the machine gives its variables.
        bool expanded = true;
        if (type == REG_EXPAND_SZ && std::find(command.begin(), command.end(), L'%') != command.end()) {
            std::vector<WCHAR> text;
            expanded = ExpandAsTheMachine(command.data(), command.size(), text);
            command.swap(text);
        }
        // The folder's short form too, in which a setup may write it (C:\QUORVA~1): asked of the
        // file system once, and only for a command that has a short name in it.
        if (!shortAsked_ && std::find(command.begin(), command.end(), L'~') != command.end()) {
            shortAsked_ = true;
            WCHAR shortForm[MAX_PATH];
            const DWORD s = GetShortPathNameW(folder_.c_str(), shortForm, MAX_PATH);
            if (s > 0 && s < MAX_PATH && !SameText(shortForm, s, folder_.data(), folder_.size())) {
                shortFolder_.assign(shortForm, s);
                if (shortFolder_.back() != L'\\') shortFolder_ += L'\\';
            }
        }
        // A variable that the machine does not give may stand for any folder above the folder's
        // name; without that name, a command does not lead into it.
        if (!expanded && HoldsFolderName(command)) unreadable_ = true;
        AddPathsIn(command);
    });
}

void TQueuedWork::AddSections(HKEY runOnceEx, int depth) {
    if (depth <= 0) return;
    ForEachName(runOnceEx, true, [&](const WCHAR* name) {
        const base::UniqueKey section = Key(runOnceEx, name, KEY_WOW64_64KEY);
        AddCommands(section.Get());
        AddSections(section.Get(), depth - 1);
    });
}

void TQueuedWork::AddPathsIn(const std::vector<WCHAR>& command) {
    const WCHAR* const text = command.data();
    const std::size_t size = command.size();
    for (const std::wstring* prefix : {&folder_, &shortFolder_}) {
        for (std::size_t at = 0; (at = FindText(text, size, at, prefix->data(), prefix->size())) < size; ++at) {
            const auto keep = [&](const WCHAR* end) { AddPath(text + at, static_cast<std::size_t>(end - text) - at); };
            if (!ForEachEnd(text, size, at, prefix->size(), keep)) unreadable_ = true;
        }
    }
}

bool TQueuedWork::HoldsFolderName(const std::vector<WCHAR>& text) const {
    for (const std::wstring* path : {&folder_, &shortFolder_}) {
        if (path->size() < 2) continue;
        // Between its last two backslashes (npos + 1: from its start).
        const std::size_t name = path->rfind(L'\\', path->size() - 2) + 1;
        if (FindText(text.data(), text.size(), 0, path->data() + name, path->size() - 1 - name) < text.size()) return true;
    }
    return false;
}

void TQueuedWork::AddPath(const WCHAR* path, std::size_t length) {
    // A path with an empty, "." or ".." name in it leads where its text does not say: where it
    // may lead into the folder (it holds the folder's name), it is taken to name everything.
    for (std::size_t at = 0, name = 0; at <= length; ++at) {
        if (at < length && path[at] != L'\\') continue;
        const std::size_t n = at - name;
        const bool odd = (n == 0 && name > 2 && at < length) || (n == 1 && path[name] == L'.') ||
                         (n == 2 && path[name] == L'.' && path[name + 1] == L'.');
        if (odd) {
            if (HoldsFolderName(std::vector<WCHAR>(path, path + length))) unreadable_ = true;
            return;
        }
        name = at + 1;
    }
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
    std::size_t namedLength = n > 0 && n < MAX_PATH ? n : length;
    // A folder may be written with a backslash after it, as the platform keeps it.
    while (namedLength > 3 && named[namedLength - 1] == L'\\') --namedLength;
    if (namedLength > folder_.size() && SameText(named, folder_.size(), folder_.data(), folder_.size()))
        named_.emplace_back(named + folder_.size(), namedLength - folder_.size());
    else if (namedLength + 1 == folder_.size() && SameText(named, namedLength, folder_.data(), namedLength))
        named_.emplace_back();  // the folder itself: everything in it
}

bool TQueuedWork::Names(const WCHAR* relative, int length) const {
    if (unreadable_) return true;
    const std::size_t size = static_cast<std::size_t>(length);
    for (const std::wstring& named : named_)
        if (named.empty() || (named.size() <= size && SameText(named.data(), named.size(), relative, named.size()) &&
                              (named.size() == size || relative[named.size()] == L'\\')))
            return true;
    return false;
}

}  // namespace safety
