// An allocation that fails, in a copy of this test program that shows the program's window (and
// so has made its staging folder) and then makes one fail through the allocation's seam: it ends
// in the program's one place for failures, never in an abort without a word.
#include <gtest/gtest.h>

#include <windows.h>

#include "forms/SysUtils.h"
#include "support/Driver.h"

namespace {

TEST(Allocation, AFailedAllocationShowsTheSystemsTextClearsTheFolderAndEndsTheProgram) {
    const std::string base = driver::MakeDir(driver::TestRoot() + "\\AllocationFails");
    driver::SystemRoot systemRoot;
    systemRoot.SetString(base);
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    driver::Process program(self, SW_SHOWNORMAL, "", "--allocation-fails");
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsDir(base + "\\QuorvaneTemp"); }, 10000))
        << "the window was not shown: no staging folder";

    // The error report's box: the system's text for the failure, full stop, the application's
    // title, one OK button and the stop icon.
    HWND box = program.WaitWindow("#32770", 10000);
    ASSERT_TRUE(box) << "no box";
    char title[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, title, MAX_PATH);
    EXPECT_EQ(driver::Text(box), forms::ApplicationTitleFromPath(title));
    EXPECT_EQ(driver::DialogText(box), forms::WithFullStop(forms::SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY, "")));
    EXPECT_TRUE(driver::IsDir(base + "\\QuorvaneTemp")) << "cleared before the box was dismissed";
    PostMessageA(box, WM_COMMAND, IDOK, 0);

    // Then what the close clears, and the end of the program with exit code 1.
    EXPECT_EQ(program.ExitCode(), 1);
    EXPECT_FALSE(driver::Exists(base + "\\QuorvaneTemp"));
    driver::RemoveTree(base);
}

}  // namespace
