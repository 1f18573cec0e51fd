// The library search of a process that links the library-search step: restricted to the system folder
// before any code of the process's own runs.
#include <gtest/gtest.h>

#include <windows.h>

#include "safety/LibrarySearch.h"
#include "support/Driver.h"

namespace {

// planted.dll lies only in this test program's own folder (the build puts it beside us).
std::string BesideThisProgram(const char* name) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

TEST(LibrarySearch, ALibraryBesideTheProgramIsFoundOnlyWhileTheSearchIsNotRestricted) {
    ASSERT_TRUE(driver::Exists(BesideThisProgram("planted.dll"))) << "the fixture is not there";

    // This process has been through the start-up step: the framework's first constructor.
    EXPECT_EQ(LoadLibraryA("planted.dll"), nullptr) << "found beside the program after the start-up step";

    // As before the step: the platform's search with the program's folder in it.
    ASSERT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    HMODULE found = LoadLibraryA("planted.dll");
    EXPECT_NE(found, nullptr) << "the fixture shows nothing: not found even without the restriction";
    if (found) FreeLibrary(found);

    EXPECT_TRUE(safety::TryRestrictLibrarySearch());
    EXPECT_EQ(LoadLibraryA("planted.dll"), nullptr) << "found beside the program after the step";
    // A system library is still found by name.
    EXPECT_NE(LoadLibraryA("version.dll"), nullptr);
}

}  // namespace
