#include "safety/LibrarySearch.h"

#include <windows.h>

namespace safety {

HMODULE SystemLibrary(const char* name) {
    if (HMODULE loaded = GetModuleHandleA(name)) return loaded;
    char path[MAX_PATH];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + 1 + lstrlenA(name) >= MAX_PATH) return nullptr;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace safety
