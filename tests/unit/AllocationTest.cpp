// An allocation that fails, in a copy of this test program that shows the program's window (and
// so has made its staging folder) and then makes allocations fail through the allocation's seam:
// it ends in the program's one place for failures, never in an abort without a word.
#include <gtest/gtest.h>

#include <windows.h>

#include "forms/SysUtils.h"
#include "support/Driver.h"

namespace {

// Each way a run out of memory goes: one allocation refused (one too large for what is left), the
// same with the system's text for it refused too, every one from there on (memory really gone, so
// the close's clearing runs on the reserve), or that with the reserve itself used up (the
// clearing's first allocation then ends the program at once, and what stays is a left-over that
// the next start clears). While the end's box is up, its
// loop hands the window a screen reader's question, a change of density and a close: none of them
// reaches the program's code, so none starts a second end.
TEST(Allocation, AFailedAllocationShowsTheSystemsTextClearsTheFolderAndEndsTheProgram) {
    for (const char* how : {"--allocation-fails", "--memory-gone", "--reserve-gone", "--allocation-untold"}) {
        const bool reserveGone = std::string(how) == "--reserve-gone";
        // Where the system's text for it cannot be had (it takes memory of its own), fixed words.
        const std::string told = std::string(how) == "--allocation-untold"
                                     ? "Not enough memory to go on."
                                     : forms::WithFullStop(forms::SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY, ""));
        const std::string base = driver::MakeDir(driver::TestRoot() + "\\AllocationFails");
        driver::SystemRoot systemRoot;
        systemRoot.SetString(base);
        char self[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        driver::Process program(self, SW_SHOWNORMAL, "", how);
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsDir(base + "\\QuorvaneTemp"); }, 10000))
            << how << ": the window was not shown: no staging folder";
        const HWND form = program.WaitWindow("TForm1", 10000);
        ASSERT_TRUE(form) << how;

        // The error report's box: the system's text for the failure, full stop, the application's
        // title, one OK button and the stop icon.
        HWND box = program.WaitWindow("#32770", 10000);
        ASSERT_TRUE(box) << how << ": no box";
        char title[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, title, MAX_PATH);
        EXPECT_EQ(driver::Text(box), forms::ApplicationTitleFromPath(title)) << how;
        EXPECT_EQ(driver::DialogText(box), told) << how;
        EXPECT_TRUE(driver::IsDir(base + "\\QuorvaneTemp")) << how << ": cleared before the box was dismissed";
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(form, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_BLOCK, 5000, &answer);
        RECT r = driver::WindowRectOf(form);
        SendMessageTimeoutA(form, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&r), SMTO_BLOCK, 5000, &answer);
        SendMessageTimeoutA(form, WM_CLOSE, 0, 0, SMTO_BLOCK, 5000, &answer);
        EXPECT_TRUE(program.Running()) << how << ": the messages ended the program";
        EXPECT_EQ(program.Window("#32770"), box) << how << ": a second box, or none";
        EXPECT_TRUE(driver::IsDir(base + "\\QuorvaneTemp")) << how;
        PostMessageA(box, WM_COMMAND, IDOK, 0);

        // Then what the close clears, and the end of the program with exit code 1.
        EXPECT_EQ(program.ExitCode(), 1) << how;
        EXPECT_NE(driver::Exists(base + "\\QuorvaneTemp"), !reserveGone) << how;
        if (reserveGone) {
            // The next start (the whole flow, without a failure) clears the left-over first.
            driver::Process next(self, SW_SHOWNORMAL, "", "--failures-in-turn count 0 \"" + base + "\\log.txt\"");
            EXPECT_EQ(next.ExitCode(30000), 0) << how;
            EXPECT_FALSE(driver::Exists(base + "\\QuorvaneTemp")) << how << ": the next start";
        }
        driver::RemoveTree(base);
    }
}

// The memory set aside for the end serves nothing past its end, however full: filled by one block
// to the last byte, to all but the length of one more block, and to room for exactly one more.
// Each block starts with its 16-byte length and is a multiple of 16 (64 KiB in all).
TEST(Allocation, TheReserveServesNothingPastItsEnd) {
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const struct {
        unsigned long first;
        long more;  // one-byte blocks still served after it
    } fills[] = {{65520, 0}, {65504, 0}, {65488, 1}, {65472, 1}, {1, 100}};
    for (const auto& fill : fills) {
        driver::Process probe(self, SW_HIDE, "", "--reserve-fill " + std::to_string(fill.first));
        EXPECT_EQ(probe.ExitCode(30000), 10 + fill.more) << "a first block of " << fill.first << " bytes";
    }
}

}  // namespace
