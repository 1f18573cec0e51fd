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
[[nodiscard]] bool TryRestrictLibrarySearch();

// Loads, by its full path in the system folder, each library that the program's window, or a
// system library on its behalf, loads by name later and that Windows does not always take from
// the system folder itself (it is none of its known libraries): the copy that the process then
// has is the system's, whichever loader asks for it by name later (a delayed import inside a
// system library; a Windows without the restricted search). Runs right after the restriction.
void LoadSystemLibrariesFirst();

// A library of the system folder, loaded by its full path, the libraries that it needs in turn
// looked for in the system folder only (beside it where the platform cannot be told so: Windows 7
// and Vista without that update). For a library that is not among those that Windows always
// takes from the system folder (its known libraries). Null when it cannot be loaded.
HMODULE SystemLibrary(const char* name);

// A function of a loaded library, looked up by name: the one way the program finds a function
// that it does not import. Null when the library or the function is missing (a platform function
// newer than the oldest Windows the program runs on).
template <class F>
F LibraryFunction(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace safety
