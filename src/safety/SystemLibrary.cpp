// A system library loaded by its full path in the system folder, and what it needs from there.
#include "safety/LibrarySearch.h"

#include <windows.h>

#include <cstring>

namespace safety {

HMODULE SystemLibrary(const char* name) {
    char path[MAX_PATH];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    const std::size_t length = std::strlen(name);
    if (n == 0 || n + 1 + length >= MAX_PATH) return nullptr;
    path[n] = '\\';
    std::memmove(path + n + 1, name, length + 1);
    // Not LOAD_WITH_ALTERED_SEARCH_PATH alone where there is better: that looks for what the
    // library needs in the current folder and the PATH too.
    HMODULE loaded = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loaded && GetLastError() == ERROR_INVALID_PARAMETER)  // a platform without the flag
        loaded = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return loaded;
}

}  // namespace safety
