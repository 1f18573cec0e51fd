#include "safety/TrustedEnvironment.h"

#include <sddl.h>

#include <cwchar>

#include "base/Handles.h"
#include "safety/LibrarySearch.h"
#include "safety/Trust.h"

namespace safety {

namespace {

bool RunsUnderWow64(bool& wow64) {
    BOOL under = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &under)) return false;
    wow64 = under != FALSE;
    return true;
}

}  // namespace

TEnvironmentCalls EnvironmentCalls = {RunsUnderWow64, ::LookupAccountSidW};

namespace {

// One variable, "NAME=value" (a name may begin with '=', as "=C:" does), where it was made.
struct Variable {
    const WCHAR* text;
    int nameLength;
};

// The variables by name, without regard to case, as the platform sorts a block; each name once.
// Their texts are made one after another in a room of a fixed size, so that none ever moves.
class Variables {
public:
    Variables() : room_(kRoom) {}
    // Sets name to value (length characters, or up to its end), in place of any variable of
    // that name; with expand, each %NAME% in value that names a variable set so far is replaced
    // by its value, as the platform expands what it finds in the registry. What does not fit in
    // the room makes Full().
    void Set(const WCHAR* name, const WCHAR* value, int length = -1, bool expand = false) {
        const std::size_t start = used_;
        if (length < 0) length = static_cast<int>(std::wcslen(value));
        Put(name, std::wcslen(name));
        Put(L"=", 1);
        if (!expand)
            Put(value, static_cast<std::size_t>(length));
        else  // a name that names no variable stays as written, as the platform leaves it
            (void)Expand(value, length, [this](const WCHAR* text, std::size_t n) { Put(text, n); });
        Put(L"", 1);
        if (full_) return;
        const Variable v = {room_.data() + start, static_cast<int>(std::wcslen(name))};
        for (Variable& w : list_) {
            if (Order(v.text, v.nameLength, w) == CSTR_EQUAL) {
                w = v;
                return;
            }
        }
        list_.push_back(v);
    }
    // value (length characters) handed to put piece by piece (text, characters), each %NAME% in it
    // that names a variable set so far replaced by its value; false where a %NAME% names none
    // (it is handed on as written).
    template <typename Put>
    bool Expand(const WCHAR* value, int length, Put put) const {
        bool whole = true;
        for (int i = 0; i < length;) {
            const WCHAR* end = value[i] == L'%' ? std::wmemchr(value + i + 1, L'%', length - i - 1) : nullptr;
            const WCHAR* found = end ? Find(value + i + 1, static_cast<int>(end - value - i - 1)) : nullptr;
            whole = whole && (found || !end);
            if (found) {
                put(found, std::wcslen(found));
                i = static_cast<int>(end - value) + 1;
            } else {
                put(value + i++, 1);
            }
        }
        return whole;
    }
    // The value of the variable name (length characters); null when none is set.
    const WCHAR* Find(const WCHAR* name, int length) const {
        for (const Variable& v : list_)
            if (length > 0 && Order(name, length, v) == CSTR_EQUAL) return v.text + v.nameLength + 1;
        return nullptr;
    }
    // The same for a name written in the code, its length counted by the compiler.
    template <int N>
    const WCHAR* Find(const WCHAR (&name)[N]) const {
        return Find(name, N - 1);
    }
    bool Full() const { return full_; }
    // The block: each variable in the order of their names (a few dozen: sorted by insertion).
    void Join(std::vector<WCHAR>& block) {
        for (std::size_t i = 1; i < list_.size(); ++i)
            for (std::size_t j = i; j > 0 && Order(list_[j].text, list_[j].nameLength, list_[j - 1]) == CSTR_LESS_THAN; --j)
                std::swap(list_[j], list_[j - 1]);
        block.clear();
        for (const Variable& v : list_) block.insert(block.end(), v.text, v.text + std::wcslen(v.text) + 1);
        block.push_back(0);
    }

private:
    static constexpr std::size_t kRoom = 65536;  // characters: twice the longest variable there can be
    static int Order(const WCHAR* name, int length, const Variable& v) {
        return CompareStringOrdinal(name, length, v.text, v.nameLength, TRUE);
    }
    void Put(const WCHAR* text, std::size_t length) {
        full_ = full_ || length > kRoom - used_;
        if (full_) return;
        std::wmemcpy(room_.data() + used_, text, length);
        used_ += length;
    }

    std::vector<WCHAR> room_;
    std::size_t used_ = 0;
    bool full_ = false;
    std::vector<Variable> list_;
};

// first and then second into out; false when they do not fit.
template <std::size_t N>
bool Concatenate(WCHAR (&out)[N], const WCHAR* first, const WCHAR* second) {
    const std::size_t a = std::wcslen(first), b = std::wcslen(second);
    if (a + b >= N) return false;
    std::wmemcpy(out, first, a);
    std::wmemcpy(out + a, second, b + 1);
    return true;
}

// The characters of a text value of size bytes, without the terminating nulls it may carry.
int TextLength(const WCHAR* data, DWORD size) {
    int length = static_cast<int>(size / sizeof(WCHAR));
    while (length > 0 && data[length - 1] == 0) --length;
    return length;
}

// A text value of key as a variable (expanded when it is REG_EXPAND_SZ); false when there is none.
bool SetFromValue(Variables& variables, const WCHAR* name, HKEY key, const WCHAR* valueName) {
    WCHAR data[2048];
    DWORD type = 0, size = sizeof data - sizeof(WCHAR);
    if (!key || RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    variables.Set(name, data, TextLength(data, size), type == REG_EXPAND_SZ);
    return true;
}

// The system's own variables (HKLM\...\Session Manager\Environment), read in one pass: the plain
// texts set at once, then those that name others, each expanded against everything set so far.
void SetSystemVariables(Variables& variables) {
    base::UniqueKey key = MachineKey(L"System\\CurrentControlSet\\Control\\Session Manager\\Environment");
    std::vector<WCHAR> later;  // each: name, 0, value, 0
    std::vector<WCHAR> data(1024);  // grown for a longer value (a system PATH can be long)
    for (DWORD i = 0; key;) {
        WCHAR name[256];
        DWORD nameLength = 256, type = 0, size = static_cast<DWORD>(data.size() * sizeof(WCHAR));
        const LONG read =
            RegEnumValueW(key.Get(), i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (read == ERROR_MORE_DATA && size / sizeof(WCHAR) + 1 > data.size() && size < 65536 * sizeof(WCHAR)) {
            data.resize(size / sizeof(WCHAR) + 1);
            continue;  // the same value again
        }
        ++i;
        if (read == ERROR_NO_MORE_ITEMS) break;
        if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
        const int length = TextLength(data.data(), size);
        if (type == REG_SZ) {
            variables.Set(name, data.data(), length);
        } else {
            later.insert(later.end(), name, name + nameLength + 1);
            later.insert(later.end(), data.begin(), data.begin() + length);
            later.push_back(0);
        }
    }
    for (std::size_t at = 0; at < later.size();) {
        const WCHAR* name = &later[at];
        const WCHAR* value = name + std::wcslen(name) + 1;
        variables.Set(name, value, -1, true);
        at = static_cast<std::size_t>(value - later.data()) + std::wcslen(value) + 1;
    }
}

// The machine's own variables, which Windows sets before it reads the system's list (whose texts
// name them: PSModulePath names %ProgramFiles%): the Windows folder as the system knows it, the
// computer's name, the folders shared by every user, and the program folders of the machine's
// own width (its registry's own view, whatever this process's width).
void SetMachineOwn(Variables& variables, const WCHAR* windows, bool wow64) {
    if (windows) {
        variables.Set(L"SystemRoot", windows);
        variables.Set(L"SystemDrive", windows, 2);
    }
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(computer, &computerLength)) variables.Set(L"COMPUTERNAME", computer);
    base::UniqueKey profiles = MachineKey(L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", KEY_WOW64_64KEY);
    SetFromValue(variables, L"ALLUSERSPROFILE", profiles.Get(), L"ProgramData");
    SetFromValue(variables, L"ProgramData", profiles.Get(), L"ProgramData");
    SetFromValue(variables, L"PUBLIC", profiles.Get(), L"Public");
    base::UniqueKey programs = MachineKey(L"Software\\Microsoft\\Windows\\CurrentVersion", KEY_WOW64_64KEY);
    static const WCHAR* const kProgramFolders[][2] = {
        {L"ProgramFiles", L"ProgramFilesDir"},          {L"CommonProgramFiles", L"CommonFilesDir"},
        {L"ProgramFiles(x86)", L"ProgramFilesDir (x86)"}, {L"CommonProgramFiles(x86)", L"CommonFilesDir (x86)"},
        {L"ProgramW6432", L"ProgramW6432Dir"},          {L"CommonProgramW6432", L"CommonW6432Dir"},
    };
    for (const auto& folder : kProgramFolders) SetFromValue(variables, folder[0], programs.Get(), folder[1]);
    // The 64-bit folders under their W6432 names on a 64-bit Windows, where its registry does not
    // name them itself (Wine's): they are the machine's own.
    if (sizeof(void*) == 8 || wow64) {
        static const WCHAR* const kW6432[][2] = {{L"ProgramW6432", L"ProgramFiles"}, {L"CommonProgramW6432", L"CommonProgramFiles"}};
        for (const auto& folder : kW6432)
            if (!variables.Find(folder[0], static_cast<int>(std::wcslen(folder[0])))) {
                if (const WCHAR* own = variables.Find(folder[1], static_cast<int>(std::wcslen(folder[1]))))
                    variables.Set(folder[0], own);
            }
    }
}

// What Windows changes for a 32-bit process on 64-bit Windows: it is told it is an x86 process,
// with the machine's own processor beside it, and its program folders are the "(x86)" ones.
// (Windows rewrites these in a child's block only where the child's width differs from its
// parent's; a 32-bit child of a 32-bit program gets them as they are passed.)
void SetWow64View(Variables& variables) {
    if (const WCHAR* machine = variables.Find(L"PROCESSOR_ARCHITECTURE"))
        variables.Set(L"PROCESSOR_ARCHITEW6432", machine);
    variables.Set(L"PROCESSOR_ARCHITECTURE", L"x86");
    if (const WCHAR* programs = variables.Find(L"ProgramFiles(x86)")) variables.Set(L"ProgramFiles", programs);
    if (const WCHAR* common = variables.Find(L"CommonProgramFiles(x86)")) variables.Set(L"CommonProgramFiles", common);
}

// The machine's, as Windows makes them for a process of no user: its own, then its list (as a
// 32-bit process under WOW64 is told them, where asWow64), and last the system's own folder as
// windir, whatever its list says of windir. wow64: this process runs under WOW64.
void SetMachine(Variables& variables, bool wow64, bool asWow64) {
    WCHAR windows[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const bool knowsWindows = n >= 2 && n < MAX_PATH;
    SetMachineOwn(variables, knowsWindows ? windows : nullptr, wow64);
    SetSystemVariables(variables);
    if (asWow64) SetWow64View(variables);
    if (knowsWindows) variables.Set(L"windir", windows);
}

// The account's names as its logon session keeps them ("DOMAIN\user"), which the platform holds
// from the logon on: where the account itself cannot be looked up (a domain account away from
// its domain controller). False when the session does not tell them.
bool SetNamesFromLogonSession(Variables& variables) {
    using GetUserNameExWFn = BOOLEAN(WINAPI*)(int, LPWSTR, PULONG);
    constexpr int kNameSamCompatible = 2;
    const auto getUserNameEx = LibraryFunction<GetUserNameExWFn>(SystemLibrary("secur32.dll"), "GetUserNameExW");
    WCHAR names[2 * 256 + 2];
    ULONG size = sizeof names / sizeof(WCHAR);
    if (!getUserNameEx || !getUserNameEx(kNameSamCompatible, names, &size)) return false;
    WCHAR* user = std::wcschr(names, L'\\');
    if (!user || !user[1]) return false;
    *user++ = 0;
    variables.Set(L"USERNAME", user);
    variables.Set(L"USERDOMAIN", names);
    return true;
}

// The account's own: its names, its profile from the machine's list of profiles, its usual
// folders where a profile keeps them.
void SetAccount(Variables& variables, HANDLE token) {
    alignas(void*) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, user, sizeof user, &size)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    WCHAR name[256], domain[256];
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use;
    if (EnvironmentCalls.LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
        variables.Set(L"USERNAME", name);
        variables.Set(L"USERDOMAIN", domain);
    } else {
        SetNamesFromLogonSession(variables);
    }
    WCHAR* sidText = nullptr;
    WCHAR path[MAX_PATH];
    const bool named = ConvertSidToStringSidW(sid, &sidText) &&
                       Concatenate(path, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\", sidText);
    LocalFree(sidText);
    base::UniqueKey profile = named ? MachineKey(path, KEY_WOW64_64KEY) : base::UniqueKey();
    if (!SetFromValue(variables, L"USERPROFILE", profile.Get(), L"ProfileImagePath")) return;
    const WCHAR* home = variables.Find(L"USERPROFILE");  // null when the room is full
    if (home && home[0] && home[1] == L':') {
        variables.Set(L"HOMEDRIVE", home, 2);
        variables.Set(L"HOMEPATH", home[2] ? home + 2 : L"\\");
    }
    WCHAR folder[MAX_PATH + 32];
    if (home && Concatenate(folder, home, L"\\AppData\\Roaming")) variables.Set(L"APPDATA", folder);
    if (home && Concatenate(folder, home, L"\\AppData\\Local")) variables.Set(L"LOCALAPPDATA", folder);
}

}  // namespace

bool TTrustedEnvironment::TryBuild(const std::string& temp) {
    block_.clear();
    WCHAR tempWide[MAX_PATH];
    base::UniqueToken token;
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, temp.c_str(), -1, tempWide, MAX_PATH) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) {
        const DWORD error = GetLastError();
        refusal_ = {TRefusal::kPlatform, error ? error : static_cast<DWORD>(ERROR_INVALID_PARAMETER)};
        return false;
    }
    // The machine's width must be known: a 32-bit setup on a 64-bit Windows told the 64-bit
    // folders would install into them.
    bool wow64 = false;
    if (!EnvironmentCalls.RunsUnderWow64(wow64)) {
        refusal_ = {TRefusal::kPlatform, GetLastError()};
        return false;
    }
    Variables variables;
    SetMachine(variables, wow64, wow64);
    SetAccount(variables, token.Get());
    variables.Set(L"TEMP", tempWide);
    variables.Set(L"TMP", tempWide);
    if (variables.Full()) {
        refusal_ = {TRefusal::kPlatform, ERROR_NOT_ENOUGH_MEMORY};
        return false;
    }
    variables.Join(block_);
    return true;
}

bool ExpandAsTheMachine(const WCHAR* text, std::size_t length, std::vector<WCHAR>& expanded) {
    expanded.clear();
    bool wow64 = false;
    if (!EnvironmentCalls.RunsUnderWow64(wow64)) {  // the machine's own folders unknown: as written
        expanded.assign(text, text + length);
        return false;
    }
    Variables variables;
    SetMachine(variables, wow64, false);
    return variables.Expand(text, static_cast<int>(length), [&expanded](const WCHAR* piece, std::size_t n) {
        expanded.insert(expanded.end(), piece, piece + n);
    });
}

}  // namespace safety
