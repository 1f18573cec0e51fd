// Beside a virus scanner: a stand-in watches the staging folder and opens the kit's Setup.exe
// without sharing the moment it can, as scanners do with a file just written, holds it for a
// while and then lets go. The launch waits for it, the window answering all the while.
#include "support/Kit.h"

#include <atomic>
#include <thread>

namespace driver {
namespace {

class Scanner : public KitTest {};

// Opens path without sharing as soon as it can, holds it for holdMs, then lets go; held tells
// when it had it.
class ScannerStandIn {
public:
    ScannerStandIn(std::string path, DWORD holdMs)
        : thread_([this, path, holdMs] {
              const ULONGLONG giveUp = GetTickCount64() + 30000;
              HANDLE h = INVALID_HANDLE_VALUE;
              while (!stop_ && GetTickCount64() < giveUp) {
                  h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                  if (h != INVALID_HANDLE_VALUE) break;
                  Sleep(0);  // at once again: a scanner takes the file the moment its writer lets go
              }
              if (h == INVALID_HANDLE_VALUE) return;
              heldAt_ = GetTickCount64();
              Sleep(holdMs);
              CloseHandle(h);
              releasedAt_ = GetTickCount64();
          }) {}
    ~ScannerStandIn() {
        stop_ = true;
        thread_.join();
    }
    ULONGLONG HeldAt() const { return heldAt_; }
    ULONGLONG ReleasedAt() const { return releasedAt_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<ULONGLONG> heldAt_{0}, releasedAt_{0};
    std::thread thread_;
};

// The window answers a message within a moment, as the platform's hung-window check asks it.
bool Answers(HWND window) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &answer) != 0;
}

TEST_F(Scanner, ASetupHeldForAWhileIsStartedOnceItIsLetGoAndTheWindowAnswersMeanwhile) {
    const DWORD hold = 3000;
    ScannerStandIn scanner(Staging() + "\\Setup.exe", hold);
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_TRUE(WaitFor([&] { return scanner.HeldAt() != 0; }, 10000)) << "the fixture: the stand-in never held Setup.exe";
    // While it is held: no start yet, and the window answers each time it is asked.
    int asked = 0;
    while (scanner.ReleasedAt() == 0 && GetTickCount64() < scanner.HeldAt() + hold - 500) {
        EXPECT_TRUE(Answers(form)) << "at " << GetTickCount64() - scanner.HeldAt() << " ms into the hold";
        ++asked;
        Sleep(200);
    }
    EXPECT_GT(asked, 5) << "the fixture: the window was asked during the hold";
    EXPECT_FALSE(ProbeStarted()) << "started while the file was held";
    EXPECT_NE(Text(form).find("waiting: another programme is using Setup.exe"), std::string::npos) << Text(form);
    // Once it is let go, the kit starts within the next pause (at most 8 s), with no box.
    EXPECT_NE(ProbeRecord(15000), "") << "the kit was not started after the hold";
    EXPECT_FALSE(program.Window("#32770")) << DialogText(program.Window("#32770"));
    EXPECT_EQ(Text(form).find("waiting"), std::string::npos) << "the caption is the window's own again";
    WaitProbeExit();
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(15000), 0);
    EXPECT_FALSE(Exists(Staging()));
}

}  // namespace
}  // namespace driver
