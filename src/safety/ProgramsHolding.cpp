// The programs that hold a folder's files open, as the Restart Manager names them to the user.
// Only their names are told: nothing here decides what the program does.
#include "safety/ProgramsHolding.h"

#include <cstring>
#include <cwchar>

#include "base/Handles.h"
#include "safety/LibrarySearch.h"

namespace safety {

TRestartManagerCalls RestartManagerCalls = {};

namespace {

// Deeper than a setup's folders go, more files than a left-over holds, more names than a message
// can show; the longest path looked at.
constexpr int kDeepest = 3;
constexpr std::size_t kMostFiles = 64, kMostNames = 4, kRoom = 2 * MAX_PATH, kFilesRoom = 16 * 1024;

// The files in the folder at path (its first length characters; path has room for kRoom) and in
// the folders in it, never through a link: their full paths, each ended by a null, one after
// another in files (from at on; room for kFilesRoom characters).
struct TFiles {
    WCHAR text[kFilesRoom];
    std::size_t at = 0, count = 0;
    LPCWSTR paths[kMostFiles];
};

void AddFiles(WCHAR* path, std::size_t length, int depth, TFiles& files) {
    if (length + 3 > kRoom) return;
    path[length] = L'\\';
    path[length + 1] = L'*';
    path[length + 2] = 0;
    WIN32_FIND_DATAW found;
    base::UniqueFind search(FindFirstFileW(path, &found));
    if (!search) return;
    do {
        const std::size_t n = std::wcslen(found.cFileName);
        const bool dots = found.cFileName[0] == L'.' && (n == 1 || (n == 2 && found.cFileName[1] == L'.'));
        if (dots || length + 1 + n >= kRoom) continue;
        std::wmemcpy(path + length + 1, found.cFileName, n + 1);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            const std::size_t size = length + n + 2;
            if (files.count == kMostFiles || files.at + size > kFilesRoom) continue;
            files.paths[files.count++] = std::wmemcpy(files.text + files.at, path, size);
            files.at += size;
        } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < kDeepest) {
            AddFiles(path, length + 1 + n, depth + 1, files);
        }
    } while (FindNextFileW(search.Get(), &found));
}

}  // namespace

std::string ProgramsHolding(const std::string& folder) {
    TRestartManagerCalls& rm = RestartManagerCalls;
    if (!rm.RmGetList) {  // the platform's, unless a test has put its own in place
        const HMODULE library = SystemLibrary("rstrtmgr.dll");
        rm.RmStartSession = LibraryFunction<decltype(rm.RmStartSession)>(library, "RmStartSession");
        rm.RmRegisterResources = LibraryFunction<decltype(rm.RmRegisterResources)>(library, "RmRegisterResources");
        rm.RmGetList = LibraryFunction<decltype(rm.RmGetList)>(library, "RmGetList");
        rm.RmEndSession = LibraryFunction<decltype(rm.RmEndSession)>(library, "RmEndSession");
    }
    WCHAR path[kRoom];
    TFiles files;  // some 33 KB, of the 2 MB of stack that the image reserves
    const int length = MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, path, MAX_PATH);
    if (length > 1) AddFiles(path, static_cast<std::size_t>(length - 1), 0, files);
    // The names, separated by ", ", in the user's code page.
    char names[kMostNames * (CCH_RM_MAX_APP_NAME + 3)] = "";
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = L"";
    if (!files.count || !rm.RmStartSession || !rm.RmRegisterResources || !rm.RmGetList || !rm.RmEndSession ||
        rm.RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return names;
    RM_PROCESS_INFO found[kMostNames];
    UINT needed = 0, listed = kMostNames;
    DWORD reasons = 0;
    // More than a message names (ERROR_MORE_DATA), or none the platform can tell: none named.
    if (rm.RmRegisterResources(session, static_cast<UINT>(files.count), files.paths, 0, nullptr, 0, nullptr) !=
            ERROR_SUCCESS ||
        rm.RmGetList(session, &needed, &listed, found, &reasons) != ERROR_SUCCESS)
        listed = 0;
    char* at = names;  // the end of the names so far
    for (UINT i = 0; i < listed && i < kMostNames; ++i) {
        char* name = at == names ? at : at + 2;
        const int n = WideCharToMultiByte(CP_ACP, 0, found[i].strAppName, -1, name, CCH_RM_MAX_APP_NAME + 1, nullptr, nullptr);
        if (n <= 1) continue;  // none, or one the code page cannot spell
        if (name != at) std::memcpy(at, ", ", 2);
        at = name + n - 1;
    }
    *at = 0;
    rm.RmEndSession(session);
    return names;
}

}  // namespace safety
