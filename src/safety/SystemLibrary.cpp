#include "safety/LibrarySearch.h"

#include <windows.h>

namespace safety {

HMODULE SystemLibrary(const char* name) {
    char path[MAX_PATH];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + 1 + lstrlenA(name) >= MAX_PATH) return nullptr;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    // Not LOAD_WITH_ALTERED_SEARCH_PATH alone where there is better: that looks for what the
    // library needs in the current folder and the PATH too.
    HMODULE loaded = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loaded && GetLastError() == ERROR_INVALID_PARAMETER)  // a platform without the flag
        loaded = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return loaded;
}

}  // namespace safety
