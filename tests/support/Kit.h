// The installer driven through I Agree and Install with the probe kit, for extraction tests.
#pragma once
#include <string>
#include <vector>

#include "support/Fixture.h"

namespace driver {

extern const char* const kWriteOrder[10];
// What the staging folder holds after Install, sorted: the ten kit files and the kit's own
// temporary folder ("Temp").
std::vector<std::string> StagedNames();

class KitTest : public InstallerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Presses I Agree and then Install with the mouse; the form, or null.
    HWND StartAndInstall(Process& program);
    HWND WaitErrorBox(Process& program) { return program.WaitWindow("#32770", 10000); }
    // Dismisses the error box of a failed Install; the window stays in its install-started state
    // (Install and I Agree disabled), and a close then ends the program with exit code 0.
    void DismissAndCloseAfterFailedInstall(Process& program, HWND form, HWND box);
    // The probe's record of its start, or "" when it did not start in time.
    std::string ProbeRecord(DWORD ms = 10000);
    bool ProbeStarted() { return ReadFileBytes(log) != "<missing>"; }
    std::string KitFile(const char* name) { return ReadFileBytes(ProbeKitDir() + "\\" + name); }
    // The probe writes "exit" last; a test waits for it to have ended before the next one
    // starts, since a running program keeps its working folder from being removed.
    void WaitProbeExit();

    std::string log;
};

// The error box of a kit file whose name is taken (by a file, a folder or a link): the file's
// path, and under it the platform's reason.
std::string NameTaken(const std::string& file);

// Equal bytes, with a short message instead of megabytes of data when they differ.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

}  // namespace driver
