// Linked into each program itself, not taken from a library: its start-up constructor is then
// always kept, though nothing calls it by name.
#include "safety/LibrarySearch.h"

#include <windows.h>

namespace safety {

bool TryRestrictLibrarySearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto setDefaultDirectories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    if (setDefaultDirectories && setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
    SetDllDirectoryA("");
    return false;
}

namespace {

// The first constructor of the process (priority 101 comes before every unprioritised one):
// no static object, and nothing it loads, can reach a library in the program's folder.
__attribute__((constructor(101))) void RestrictLibrarySearchFirst() { TryRestrictLibrarySearch(); }

}  // namespace

}  // namespace safety
