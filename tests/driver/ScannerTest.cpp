// Beside a virus scanner: a stand-in watches the staging folder and opens each new file in it
// without sharing the moment it can (as scanners do with a file just written), holds it for a
// while and then lets go. The writes go on, the launch and the close wait for what it holds, the
// window answering all the while; what it holds past the close goes at the next restart, or with
// the next start that comes first.
#include "support/Kit.h"

#include "forms/SysUtils.h"

#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace driver {
namespace {

class Scanner : public KitTest {};

// Watches folder from its start for each of names (the kit's files, where none are given) and
// holds each file the moment it can open it, for holdMs, then lets it go; each file once. It opens
// them by name, never the folder itself, which a listing would hold open (Wine forgets a folder's
// deletion that comes while another handle has it open).
class ScannerStandIn {
public:
    ScannerStandIn(std::string folder, DWORD holdMs, std::vector<std::string> names = {})
        : folder_(std::move(folder)), holdMs_(holdMs),
          names_(names.empty() ? std::vector<std::string>(std::begin(kWriteOrder), std::end(kWriteOrder)) : std::move(names)),
          thread_([this] { Watch(); }) {}
    ~ScannerStandIn() { Stop(); }
    ScannerStandIn(const ScannerStandIn&) = delete;
    ScannerStandIn& operator=(const ScannerStandIn&) = delete;

    // When it had name, and when it let it go (0: not yet).
    ULONGLONG HeldAt(const std::string& name) const { return At(held_, name); }
    ULONGLONG ReleasedAt(const std::string& name) const { return At(released_, name); }
    // The names that it has held.
    std::vector<std::string> Held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        for (const auto& h : held_) names.push_back(h.first);
        return names;
    }
    // Lets go of everything, and watches no more.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    ULONGLONG At(const std::map<std::string, ULONGLONG>& times, const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = times.find(name);
        return it == times.end() ? 0 : it->second;
    }
    void Watch() {
        std::map<std::string, HANDLE> open;
        while (!stop_) {
            for (const std::string& name : names_) {
                if (HeldAt(name)) continue;
                // Refused while its writer still has it: tried again at once.
                HANDLE h = CreateFileA((folder_ + "\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                if (h == INVALID_HANDLE_VALUE) continue;
                open[name] = h;
                std::lock_guard<std::mutex> lock(mutex_);
                held_[name] = GetTickCount64();
            }
            for (auto it = open.begin(); it != open.end();) {
                if (GetTickCount64() < HeldAt(it->first) + holdMs_) {
                    ++it;
                    continue;
                }
                CloseHandle(it->second);
                std::lock_guard<std::mutex> lock(mutex_);
                released_[it->first] = GetTickCount64();
                it = open.erase(it);
            }
            Sleep(1);
        }
        for (auto& h : open) {
            CloseHandle(h.second);
            std::lock_guard<std::mutex> lock(mutex_);
            released_[h.first] = GetTickCount64();
        }
    }

    const std::string folder_;
    const DWORD holdMs_;
    const std::vector<std::string> names_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, ULONGLONG> held_, released_;
    std::thread thread_;
};

// The window answers a message within a moment, as the platform's hung-window check asks it.
bool Answers(HWND window) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &answer) != 0;
}

// Asks the window every 200 ms while more() holds; how often it was asked. Each time it must answer
// within the second that Answers allows.
template <class More>
int AskWhile(HWND form, More more) {
    int asked = 0;
    for (; more(); ++asked) {
        EXPECT_TRUE(Answers(form)) << "asked " << asked << " times before";
        Sleep(200);
    }
    return asked;
}

TEST_F(Scanner, EachFileHeldForAWhileIsWaitedForAtTheLaunchAndAtTheCloseTheWindowAnsweringMeanwhile) {
    const DWORD hold = 3000;
    ScannerStandIn scanner(Staging(), hold);
    Process program(ProbeInstallExe());
    const std::string caption = Text(program.MainForm());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_TRUE(WaitFor([&] { return scanner.HeldAt("Setup.exe") != 0; }, 10000)) << "the fixture: Setup.exe never held";
    // Every file is written, each held once its writer let it go; the launch waits for Setup.exe.
    EXPECT_TRUE(WaitFor([&] { return scanner.Held().size() == std::size(kWriteOrder); }, 5000))
        << scanner.Held().size() << " files held";
    const int asked = AskWhile(form, [&] { return GetTickCount64() < scanner.HeldAt("Setup.exe") + hold - 500; });
    EXPECT_GT(asked, 5) << "the fixture: the window was asked during the hold";
    EXPECT_FALSE(ProbeStarted()) << "started while the file was held";
    EXPECT_EQ(Text(form), caption + " - waiting: another programme is using Setup.exe");
    // Once it is let go, the kit starts within the next pause (at most 8 s), with no box.
    EXPECT_NE(ProbeRecord(15000), "") << "the kit was not started after the hold";
    EXPECT_FALSE(program.Window("#32770")) << DialogText(program.Window("#32770"));
    EXPECT_EQ(Text(form), caption) << "the caption is the window's own again";
    WaitProbeExit();
    // A file that the kit wrote in its temporary folder is held too; the close waits for it, out
    // of sight, and then clears everything away.
    ScannerStandIn late(StagingFile("Temp"), hold, {"setup.log"});
    WriteFileBytes(StagingFile("Temp\\setup.log"), "the setup's");
    ASSERT_TRUE(WaitFor([&] { return late.HeldAt("setup.log") != 0; }, 5000)) << "the fixture: the log never held";
    PostMessageA(form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(form); }, 2000)) << "the window goes at once";
    EXPECT_TRUE(program.Running()) << "ended before the file was let go";
    EXPECT_EQ(program.ExitCode(15000), 0);
    EXPECT_NE(late.ReleasedAt("setup.log"), 0u);
    EXPECT_FALSE(Exists(Staging()));
}

TEST_F(Scanner, ASetupHeldLongerThanTheWaitIsToldInThePlatformsWords) {
    // Held for a while past the launch's minute: the box, and the close still waits for the rest.
    const DWORD hold = 72000;
    ScannerStandIn scanner(Staging(), hold, {"Setup.exe"});
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_TRUE(WaitFor([&] { return scanner.HeldAt("Setup.exe") != 0; }, 10000)) << "the fixture: Setup.exe never held";
    HWND box = nullptr;
    const int asked = AskWhile(form, [&] { return !(box = program.Window("#32770")) && program.Running() &&
                                                   GetTickCount64() < scanner.HeldAt("Setup.exe") + 70000; });
    ASSERT_TRUE(box) << "no box after about a minute";
    const ULONGLONG told = GetTickCount64() - scanner.HeldAt("Setup.exe");
    EXPECT_GT(asked, 100) << "the fixture: the window was asked all through the wait";
    EXPECT_GE(told, 55000u);
    EXPECT_LE(told, 70000u);
    EXPECT_EQ(DialogText(box), "Cannot run " + StagingFile("Setup.exe") + ": " +
                                   forms::WithFullStop(forms::SysErrorMessage(ERROR_SHARING_VIOLATION, "the file")));
    EXPECT_FALSE(ProbeStarted());
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(form) != FALSE; }));
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(20000), 0);
    EXPECT_NE(scanner.ReleasedAt("Setup.exe"), 0u) << "the close ended before the file was let go";
    EXPECT_FALSE(Exists(Staging()));
}

// The session manager's list of renames at the restart, as texts.
std::vector<std::string> PendingRenames() {
    char list[8192];
    DWORD size = sizeof list;
    std::vector<std::string> texts;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                     "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, list, &size) != ERROR_SUCCESS)
        return texts;
    for (const char* at = list; at < list + size && *at;) {
        for (int half = 0; half < 2; ++half) {
            texts.emplace_back(at);
            at += texts.back().size() + 1;
        }
    }
    return texts;
}

TEST_F(Scanner, AFileHeldPastTheCloseGoesAtTheRestartAndTheNextStartClearsItFirst) {
    RegistryValue renames(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                          "PendingFileRenameOperations");
    renames.Remove();
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_NE(ProbeRecord(), "");
    WaitProbeExit();
    // Held from before the close until well after the program's end.
    ScannerStandIn scanner(Staging(), 120000, {"Setup.ini"});
    ASSERT_TRUE(WaitFor([&] { return scanner.HeldAt("Setup.ini") != 0; }, 5000)) << "the fixture: Setup.ini never held";
    const ULONGLONG closed = GetTickCount64();
    PostMessageA(form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(form); }, 2000)) << "the window goes at once";
    EXPECT_EQ(program.ExitCode(90000), 0);
    EXPECT_GE(GetTickCount64() - closed, 55000u) << "waited for about a minute first";
    EXPECT_EQ(scanner.ReleasedAt("Setup.ini"), 0u) << "the fixture: let go before the end";
    // All that is left: the held file and the list of it, each queued for removal at the restart,
    // and the folder after them.
    EXPECT_EQ(ListNames(Staging()), (std::vector<std::string>{"Removed at restart.txt", "Setup.ini"}));
    const std::string queued = "\\??\\" + Staging();
    EXPECT_EQ(PendingRenames(), (std::vector<std::string>{queued + "\\Setup.ini", "", queued + "\\Removed at restart.txt", "",
                                                          queued, ""}));
    // A start before the restart clears it, and its removals at the restart with it.
    scanner.Stop();
    ASSERT_NE(scanner.ReleasedAt("Setup.ini"), 0u);
    ExpectClearedAtStart("a left-over whose removal at the restart the close queued");
    EXPECT_TRUE(PendingRenames().empty()) << "its own removals forgotten";
}

}  // namespace
}  // namespace driver
