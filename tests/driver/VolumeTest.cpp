// The volume under the staging folder: only one of this machine that keeps access lists. Wine plays
// the others through drives of the test run's own (scripts/test): R: is a "cdrom", which reports
// no access lists, N: is "network", a remote volume. Both folders are writable on the host.
#include "support/Kit.h"

namespace driver {
namespace {

class Volumes : public KitTest {
protected:
    // The drive that the test run set up in variable, checked to be what it stands for.
    std::string RefusedDrive(const char* variable) {
        char drive[8] = "";
        if (!GetEnvironmentVariableA(variable, drive, sizeof drive) || !drive[0]) return "";
        return drive;
    }
    // The refusal, with under it why (told) and what to do.
    void ExpectRefusedAndNothingMade(Process& program, const std::string& message, const std::string& staging,
                                     const std::string& what, const std::string& told) {
        HWND dialog = program.WaitWindow("TMessageForm");
        ASSERT_TRUE(dialog) << what;
        const Refusal refusal = SplitRefusal(DialogText(dialog));
        EXPECT_EQ(refusal.first, "Could Not Create " + message) << what;
        EXPECT_EQ(refusal.under, told + "\nInstall on a computer whose Windows folder is on a local NTFS drive.") << what;
        EXPECT_FALSE(IsWindowVisible(program.Window("TForm1", false))) << what;
        Foreground(dialog);
        Key(VK_RETURN);
        EXPECT_EQ(program.ExitCode(), 0) << what;
        EXPECT_FALSE(Exists(staging)) << what << ": nothing is left on it";
    }
};

TEST_F(Volumes, AVolumeWithoutAccessListsOrARemoteOneIsRefusedBySystemRootAndAsTheStartingDrive) {
    const struct { const char* variable; const char* what; const char* told; } drives[] = {
        {"QUORVANE_CDROM", "a volume without access lists",
         "Its drive keeps no file permissions, so the setup files would not be safe there."},
        {"QUORVANE_NETWORK", "a remote volume", "It is on a network drive, where others could change the setup files."},
    };
    for (const auto& d : drives) {
        const std::string drive = RefusedDrive(d.variable);
        ASSERT_FALSE(drive.empty()) << d.variable << " names no drive (scripts/test sets one up)";
        // The drive is what it stands for, and writable: the old program used it.
        DWORD flags = 0;
        ASSERT_TRUE(GetVolumeInformationA((drive + "\\").c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
        if (std::string(d.variable) == "QUORVANE_CDROM") {
            ASSERT_FALSE(flags & FILE_PERSISTENT_ACLS) << d.what;
        } else {
            ASSERT_EQ(GetDriveTypeA((drive + "\\").c_str()), static_cast<UINT>(DRIVE_REMOTE)) << d.what;
        }
        const std::string root = drive + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RemoveTree(root);
        ASSERT_TRUE(IsDir(MakeDir(root))) << d.what;
        ASSERT_FALSE(Exists(drive + "\\QuorvaneTemp")) << d.what;

        // "SystemRoot" names a folder on it.
        systemRoot.SetString(root);
        {
            Process program(ProbeInstallExe());
            ExpectRefusedAndNothingMade(program, root + "\\QuorvaneTemp", root + "\\QuorvaneTemp", d.what, d.told);
        }
        // No "SystemRoot": the folder would be at the root of the drive that the program was
        // started from. The message keeps the path as it was formed.
        systemRoot.Remove();
        {
            Process program(ProbeInstallExe(), SW_SHOWNORMAL, root);
            ExpectRefusedAndNothingMade(program, "\\QuorvaneTemp", drive + "\\QuorvaneTemp",
                                        std::string(d.what) + ", started from it", d.told);
        }
        EXPECT_TRUE(ListNames(root).empty()) << d.what;
        EXPECT_FALSE(ProbeStarted()) << d.what;
        RemoveTree(root);
    }
}

TEST_F(Volumes, OnAFixedDriveAFolderRelativeToTheDriveIsMadeFullOnceAndUsedForEverything) {
    // No "SystemRoot": "\QuorvaneTemp" on the drive that the program was started from. The kit is
    // started by the folder's full path, in that folder.
    systemRoot.Remove();
    const std::string drive = base.substr(0, 2), staging = drive + "\\QuorvaneTemp";
    ASSERT_FALSE(Exists(staging));
    Process program(ProbeInstallExe(), SW_SHOWNORMAL, base);
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    const std::string record = ProbeRecord();
    ASSERT_FALSE(record.empty()) << "Setup.exe was not started";
    EXPECT_NE(record.find("cwd=" + staging + "\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("exe=" + staging + "\\Setup.exe\r\n"), std::string::npos) << record;
    WaitProbeExit();
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(Exists(staging));
}

}  // namespace
}  // namespace driver
