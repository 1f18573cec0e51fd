/*
 * Drives the installer by mouse through Install and follows the probe through a log file. SetUp
 * names that log inside the test's own folder, the probe's progress is read from the marks "held="
 * and "exit" in it, and TearDown waits on them before the folder is removed.
 */
#include "support/Kit.h"

#include "KitFiles.h"
#include "forms/SysUtils.h"

#include <algorithm>
#include <iterator>

namespace driver {

const char* const kWriteOrder[10] = {KIT_FILE_NAMES};

std::vector<std::string> StagedNames() {
    std::vector<std::string> names(std::begin(kWriteOrder), std::end(kWriteOrder));
    names.push_back("Temp");
    std::sort(names.begin(), names.end());
    return names;
}

void KitTest::SetUp() {
    InstallerTest::SetUp();
    log = base + "\\probe.log";
    // Settings in the registry outlive a test that was cut short, so old ones go before new ones
    // are set.
    ClearProbe();
    SetProbe("Log", log);
    SetProbe("HoldMs", "0");
}

void KitTest::TearDown() {
    WaitProbeExit();
    ClearProbe();
    InstallerTest::TearDown();
}

HWND KitTest::StartAndInstall(Process& program) {
    HWND form = program.MainForm();
    if (!form) return nullptr;
    FormButtons b(form);
    Foreground(form);
    ClickControl(b.agree);
    // The click is handled in another process, so Install may still be disabled for a moment, and
    // a click would then be lost.
    WaitFor([&] { return IsWindowEnabled(b.install) != FALSE; });
    ClickControl(b.install);
    WaitFor([&] { return !IsWindowEnabled(b.install) && !IsWindowEnabled(b.agree); });
    return form;
}

void KitTest::DismissAndCloseAfterFailedInstall(Process& program, HWND form, HWND box) {
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    FormButtons b(form);
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(form) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(b.install));
    EXPECT_FALSE(IsWindowEnabled(b.agree));
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
}

std::string KitTest::ProbeRecord(DWORD ms) {
    std::string record;
    WaitFor([&] { return (record = ReadFileBytes(log)).find("held=") != std::string::npos; }, ms);
    // After a time-out, a record without "held=" is returned as far as it was written.
    return record == "<missing>" ? "" : record;
}

void KitTest::WaitProbeExit() {
    // Without this return, a test whose probe never started would wait the full 15 seconds for
    // "exit".
    if (ReadFileBytes(log).find("held=") == std::string::npos) return;
    WaitFor([&] { return ReadFileBytes(log).find("exit") != std::string::npos; }, 15000);
    WaitNoProcess("Setup.exe");
}

std::string NameTaken(const std::string& file) {
    return "Cannot create file " + file + "\n" + forms::WithFullStop(forms::SysErrorMessage(ERROR_ALREADY_EXISTS, file));
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    if (actual == "<missing>") return ::testing::AssertionFailure() << "the file is missing";
    // For "abc" against "abcd" the loop stops at the shorter length, giving sizes 3 and 4, first
    // difference at byte 3.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << at;
}

}  // namespace driver
