// A close while the kit still works: the window goes at once, and the clean-up waits until every
// process of the launch has ended. The probe kit's Setup.exe stands in for a setup that reads its
// files long after its start, itself or from a second process.
#include "support/Kit.h"

#include <cstdio>
#include <cstring>

namespace driver {
namespace {

class KitInUse : public KitTest {
protected:
    // "name:size:fnv1a;" as the probe records a file that it read.
    std::string ReadRecord(const char* name) {
        const std::string bytes = KitFile(name);
        unsigned hash = 2166136261u;
        for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
        char text[32];
        snprintf(text, sizeof text, ":%zu:%08x;", bytes.size(), hash);
        return name + std::string(text);
    }
    // Installs and then presses Cancel while the probe is still at work; true when the window
    // and the taskbar entry went at once and the program still runs.
    bool InstallThenCancel(Process& program) {
        HWND form = StartAndInstall(program);
        if (!form || ProbeRecord().empty()) return false;
        FormButtons b(form);
        Foreground(form);
        ClickControl(b.cancel);
        bool gone = WaitFor([&] {
            for (HWND w : program.Windows())
                if (IsWindowVisible(w)) return false;
            return true;
        }, 1000);
        return gone && program.Running();
    }
};

TEST_F(KitInUse, ACloseWaitsForEveryProcessOfTheKitAndThenClearsTheFolderAway) {
    const struct { const char* what; const char* spawn; const char* last; } cases[] = {
        {"Setup.exe reads its files itself", "0", "exit"},
        {"Setup.exe leaves the reading to a process that it starts, and ends", "1", "reader-exit"},
    };
    for (const auto& c : cases) {
        SetProbe("HoldMs", "1000");  // holds _setup.1 meanwhile
        SetProbe("ReadAfter", "1500");
        SetProbe("Spawn", c.spawn);
        Process program(ProbeInstallExe());
        ASSERT_TRUE(InstallThenCancel(program)) << c.what;
        EXPECT_EQ(program.ExitCode(15000), 0) << c.what;
        const std::string log = ReadFileBytes(this->log);
        EXPECT_NE(log.find(std::string(c.last) + "\r\n"), std::string::npos) << c.what << ": ended only after the kit\n" << log;
        for (const char* name : kWriteOrder) EXPECT_NE(log.find(ReadRecord(name)), std::string::npos) << c.what << ": " << name;
        EXPECT_FALSE(Exists(Staging())) << c.what;
        WaitProbeExit();
        DeleteFileA(this->log.c_str());
    }
}

TEST_F(KitInUse, DuringTheWaitASecondStartSaysThatItRunsAndTheEndOfTheSessionEndsItAtOnce) {
    // Long enough for the second start and its dialog under an emulated processor too.
    SetProbe("ReadAfter", "15000");
    Process program(ProbeInstallExe());
    ASSERT_TRUE(InstallThenCancel(program));

    Process second(ProbeInstallExe());
    HWND dialog = second.WaitWindow("TMessageForm");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(DialogText(dialog), "The installation programme is already running.");
    Foreground(dialog);
    Key(VK_RETURN);
    EXPECT_EQ(second.ExitCode(), 0);
    for (HWND w : program.Windows()) EXPECT_FALSE(IsWindowVisible(w)) << "the first stays out of sight";

    HWND form = program.Window("TForm1", false);
    ASSERT_TRUE(form);
    DWORD_PTR agreed = 0;
    ASSERT_TRUE(SendMessageTimeoutA(form, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 5000, &agreed));
    EXPECT_EQ(agreed, 1u);
    SendMessageTimeoutA(form, WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, 1000, &agreed);
    EXPECT_EQ(program.ExitCode(2000), 0) << "ended at once";
    EXPECT_EQ(ReadFileBytes(log).find("after="), std::string::npos) << "before the kit was done";
    EXPECT_EQ(ListNames(Staging()), StagedNames()) << "the files stay, and the kit's temporary folder";
    // The next start clears that left-over away, the kit's temporary folder with it.
    ASSERT_TRUE(WaitNoProcess("Setup.exe", 15000));
    ExpectClearedAtStart("the files of a run that the end of the session ended");
}

// For the lifetime of a test, Wine tells Install.exe that it runs on the Windows version given
// ("win7", ...): HKCU\Software\Wine\AppDefaults\Install.exe\Version.
class WineVersionForInstall {
public:
    explicit WineVersionForInstall(const char* version) {
        RegSetKeyValueA(HKEY_CURRENT_USER, kKey, "Version", REG_SZ, version, static_cast<DWORD>(strlen(version) + 1));
    }
    ~WineVersionForInstall() { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }
    static std::string Get() {
        char value[32] = "";
        DWORD size = sizeof value;
        return RegGetValueA(HKEY_CURRENT_USER, kKey, "Version", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS
                   ? value
                   : "";
    }

private:
    static constexpr const char* kKey = "Software\\Wine\\AppDefaults\\Install.exe";
};

TEST_F(KitInUse, BeforeWindows8NoJobIsJoinedAndTheCloseDoesNotWait) {
    // Jobs nest from Windows 8 on: before, a setup put into the program's job could put none of
    // its own children into a job of its own. There the program follows nothing.
    WineVersionForInstall windows7("win7");
    ASSERT_EQ(WineVersionForInstall::Get(), "win7");
    SetProbe("ReadAfter", "4000");
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_FALSE(ProbeRecord().empty());
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(2000), 0) << "the close did not wait";
    EXPECT_EQ(ReadFileBytes(log).find("after="), std::string::npos) << "it ended before the kit read its files";
    // What the kit did not hold open is cleared: all but the running Setup.exe's own image.
    EXPECT_EQ(ListNames(Staging()), std::vector<std::string>{"Setup.exe"});
}

}  // namespace
}  // namespace driver
