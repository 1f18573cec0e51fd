#include "safety/TrustedEnvironment.h"

#include <algorithm>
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

// The length of a variable's name: up to its '=' (a name may begin with one, as "=C:" does).
std::size_t NameLength(const std::wstring& variable) {
    const std::size_t equals = variable.find(L'=', 1);
    return equals == std::wstring::npos ? variable.size() : equals;
}

int CompareNames(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(NameLength(a)), b.c_str(), static_cast<int>(NameLength(b)),
                                TRUE);
}

bool Widen(const std::string& text, std::wstring& wide) {
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return false;
    wide.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return true;
}

}  // namespace

void TTrustedEnvironment::Set(const WCHAR* name, const std::wstring& value) {
    std::wstring variable = std::wstring(name) + L"=" + value;
    for (std::wstring& v : variables_) {
        if (CompareNames(v, variable) == CSTR_EQUAL) {
            v = std::move(variable);
            return;
        }
    }
    variables_.push_back(std::move(variable));
}

bool TTrustedEnvironment::TryBuild(const std::string& temp, DWORD& error) {
    block_.clear();
    variables_.clear();
    UserEnvironmentCalls calls;
    base::UniqueToken token;
    std::wstring tempWide;
    LPVOID machine = nullptr;
    // No token: the machine's variables only, as the platform gives them to a process of no user.
    if (!Widen(temp, tempWide) || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()) ||
        !LoadUserEnvironment(calls) || !calls.CreateEnvironmentBlock(&machine, nullptr, FALSE)) {
        error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_INVALID_PARAMETER;
        return false;
    }
    for (const WCHAR* v = static_cast<const WCHAR*>(machine); *v; v += std::wcslen(v) + 1) variables_.emplace_back(v);
    calls.DestroyEnvironmentBlock(machine);

    // The Windows folder as the system knows it.
    WCHAR windows[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        Set(L"SystemRoot", windows);
        Set(L"windir", windows);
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
        Set(L"USERNAME", name);
        Set(L"USERDOMAIN", domain);
    }
    WCHAR profile[MAX_PATH];
    DWORD profileLength = MAX_PATH;
    if (calls.GetUserProfileDirectoryW(token.Get(), profile, &profileLength) && profile[0]) {
        const std::wstring path = profile;
        Set(L"USERPROFILE", path);
        if (path.size() >= 2 && path[1] == L':') {
            Set(L"HOMEDRIVE", path.substr(0, 2));
            Set(L"HOMEPATH", path.size() > 2 ? path.substr(2) : L"\\");
        }
        Set(L"APPDATA", path + L"\\AppData\\Roaming");
        Set(L"LOCALAPPDATA", path + L"\\AppData\\Local");
    }
    Set(L"TEMP", tempWide);
    Set(L"TMP", tempWide);

    std::sort(variables_.begin(), variables_.end(),
              [](const std::wstring& a, const std::wstring& b) { return CompareNames(a, b) == CSTR_LESS_THAN; });
    for (const std::wstring& v : variables_) block_.insert(block_.end(), v.c_str(), v.c_str() + v.size() + 1);
    block_.push_back(0);
    return true;
}

}  // namespace safety
