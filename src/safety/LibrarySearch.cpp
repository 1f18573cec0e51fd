// Linked into each program itself, not taken from a library: its start-up constructor is then
// always kept, though nothing calls it by name.
#include "safety/LibrarySearch.h"

#include <windows.h>

namespace safety {

bool TryRestrictLibrarySearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const auto setDefaultDirectories =
        LibraryFunction<SetDefaultDllDirectoriesFn>(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (setDefaultDirectories && setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
    SetDllDirectoryA("");
    return false;
}

void LoadSystemLibrariesFirst() {
    // The themed controls (uxtheme, and what it draws with and asks the window manager through:
    // msimg32, dwmapi); the version library, which user32 and the themes consult; the provider of
    // the security calls that the safeguards make (ntmarta) and the random numbers of advapi32
    // (cryptbase), where the platform has them.
    static const char* const kLibraries[] = {"uxtheme.dll", "dwmapi.dll",  "msimg32.dll",
                                             "version.dll", "ntmarta.dll", "cryptbase.dll"};
    for (const char* name : kLibraries) SystemLibrary(name);
}

namespace {

// The first constructor of the process (priority 101 comes before every unprioritised one):
// no static object, and nothing it loads, can reach a library in the program's folder.
__attribute__((constructor(101))) void RestrictLibrarySearchFirst() {
    // Where the platform cannot restrict the search (Windows 7 without its update), the libraries
    // that it would look up by name are still loaded first by their full path, below.
    (void)TryRestrictLibrarySearch();
    LoadSystemLibrariesFirst();
}

}  // namespace

}  // namespace safety
