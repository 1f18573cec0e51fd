// Where libraries loaded by name are looked for.
#pragma once
#include <windows.h>

namespace safety {

// Restricts the search for libraries that are loaded by name (by the program, or by a system
// library on its behalf) to the system folder: never the program's own folder, which is often
// a downloads folder that others can write to, nor the current folder or the PATH. Where the
// platform lacks the call for that (Windows 7 and Vista without update KB2533623), at least the
// current folder is taken out of the search; false then. A program that links LibrarySearch.cpp
// runs it before any other code of its own, ahead of every static object; running it again does
// no harm.
bool TryRestrictLibrarySearch();

// A library of the system folder, loaded by its full path (or the one of that name already
// loaded, which the restricted search can only have found there); the libraries that it needs in
// turn come from beside it. For a library that is not among those that Windows always takes from
// the system folder (its known libraries). Null when it cannot be loaded.
HMODULE SystemLibrary(const char* name);

}  // namespace safety
