#include "safety/TrustedEnvironment.h"

#include <cwchar>

#include "base/Handles.h"
#include "safety/LibrarySearch.h"

namespace safety {

namespace {

// The user environment library (not one of Windows' known libraries: taken from the system
// folder by its full path).
struct UserEnvironmentCalls {
    BOOL(WINAPI* CreateEnvironmentBlock)(LPVOID*, HANDLE, BOOL);
    BOOL(WINAPI* DestroyEnvironmentBlock)(LPVOID);
    BOOL(WINAPI* GetUserProfileDirectoryW)(HANDLE, LPWSTR, LPDWORD);
};

template <class F>
bool Find(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

bool LoadUserEnvironment(UserEnvironmentCalls& calls) {
    HMODULE userenv = SystemLibrary("userenv.dll");
    return userenv && Find(userenv, "CreateEnvironmentBlock", calls.CreateEnvironmentBlock) &&
           Find(userenv, "DestroyEnvironmentBlock", calls.DestroyEnvironmentBlock) &&
           Find(userenv, "GetUserProfileDirectoryW", calls.GetUserProfileDirectoryW);
}

// One variable, "NAME=value" (a name may begin with '=', as "=C:" does).
struct Variable {
    const WCHAR* text;
    int nameLength;
};

Variable Named(const WCHAR* text) {
    const WCHAR* equals = text[0] ? std::wcschr(text + 1, L'=') : nullptr;
    return {text, static_cast<int>(equals ? equals - text : std::wcslen(text))};
}

// The variables by name, without regard to case, as the platform sorts a block; each name once.
class Variables {
public:
    // Sets variable (kept by its address: it must outlive the block's making) in place of any of
    // the same name.
    void Set(const WCHAR* text) {
        const Variable v = Named(text);
        std::size_t at = 0;
        for (; at < list_.size(); ++at) {
            const int order =
                CompareStringOrdinal(v.text, v.nameLength, list_[at].text, list_[at].nameLength, TRUE);
            if (order == CSTR_EQUAL) {
                list_[at] = v;
                return;
            }
            if (order == CSTR_LESS_THAN) break;
        }
        list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(at), v);
    }
    void Join(std::vector<WCHAR>& block) const {
        block.clear();
        for (const Variable& v : list_) block.insert(block.end(), v.text, v.text + std::wcslen(v.text) + 1);
        block.push_back(0);
    }

private:
    std::vector<Variable> list_;
};

// "NAME=" followed by the parts, into text; false when it does not fit.
template <std::size_t N>
bool Compose(WCHAR (&text)[N], const WCHAR* name, const WCHAR* value, const WCHAR* more = L"") {
    const std::size_t n = std::wcslen(name), v = std::wcslen(value), m = std::wcslen(more);
    if (n + 1 + v + m >= N) return false;
    std::wmemcpy(text, name, n);
    text[n] = L'=';
    std::wmemcpy(text + n + 1, value, v);
    std::wmemcpy(text + n + 1 + v, more, m + 1);
    return true;
}

}  // namespace

bool TTrustedEnvironment::TryBuild(const std::string& temp, DWORD& error) {
    block_.clear();
    UserEnvironmentCalls calls;
    base::UniqueToken token;
    WCHAR tempWide[MAX_PATH];
    LPVOID machine = nullptr;
    // No token: the machine's variables only, as the platform gives them to a process of no user.
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, temp.c_str(), -1, tempWide, MAX_PATH) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()) || !LoadUserEnvironment(calls) ||
        !calls.CreateEnvironmentBlock(&machine, nullptr, FALSE)) {
        error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_INVALID_PARAMETER;
        return false;
    }
    Variables variables;
    for (const WCHAR* v = static_cast<const WCHAR*>(machine); *v; v += std::wcslen(v) + 1) variables.Set(v);

    // What this program sets, each "NAME=value" in a place of its own.
    enum { kSystemRoot, kWindir, kUserName, kUserDomain, kProfile, kHomeDrive, kHomePath, kAppData, kLocalAppData,
           kTemp, kTmp, kCount };
    WCHAR own[kCount][MAX_PATH + 32];
    auto set = [&](int which, const WCHAR* name, const WCHAR* value, const WCHAR* more = L"") {
        const bool fits = Compose(own[which], name, value, more);
        if (fits) variables.Set(own[which]);
        return fits;
    };
    // The Windows folder as the system knows it.
    WCHAR windows[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        set(kSystemRoot, L"SystemRoot", windows);
        set(kWindir, L"windir", windows);
    }
    // The account: its names from the token's user, its profile from the machine's list of
    // profiles (which only administrators change), its usual folders where a profile keeps them.
    alignas(void*) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    WCHAR name[256], domain[256];
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use;
    if (GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &size) &&
        LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(user)->User.Sid, name, &nameLength, domain,
                          &domainLength, &use)) {
        set(kUserName, L"USERNAME", name);
        set(kUserDomain, L"USERDOMAIN", domain);
    }
    WCHAR profile[MAX_PATH];
    DWORD profileLength = MAX_PATH;
    if (calls.GetUserProfileDirectoryW(token.Get(), profile, &profileLength) && profile[0]) {
        set(kProfile, L"USERPROFILE", profile);
        if (profile[1] == L':') {
            const WCHAR drive[3] = {profile[0], L':', 0};
            set(kHomeDrive, L"HOMEDRIVE", drive);
            set(kHomePath, L"HOMEPATH", profile[2] ? profile + 2 : L"\\");
        }
        set(kAppData, L"APPDATA", profile, L"\\AppData\\Roaming");
        set(kLocalAppData, L"LOCALAPPDATA", profile, L"\\AppData\\Local");
    }
    const bool temps = set(kTemp, L"TEMP", tempWide) && set(kTmp, L"TMP", tempWide);
    if (temps) variables.Join(block_);
    calls.DestroyEnvironmentBlock(machine);
    error = ERROR_FILENAME_EXCED_RANGE;
    return temps;
}

}  // namespace safety
