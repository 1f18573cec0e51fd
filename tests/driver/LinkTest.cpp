// Links at and in the staging folder, made before the program runs or while it runs: the program
// runs with administrator rights and never writes or deletes through one. Every link is made on
// the host and checked to be there, leading where it should, before the program meets it.
#include "support/Kit.h"

namespace driver {
namespace {

class Links : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        outside = MakeDir(base + "\\outside");
        WriteFileBytes(outside + "\\keep.txt", "keep");
        WriteFileBytes(outside + "\\Setup.ini", "the outside Setup.ini");
    }
    void ExpectOutsideUntouched() {
        EXPECT_EQ(ListNames(outside), (std::vector<std::string>{"Setup.ini", "keep.txt"}));
        EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "keep");
        EXPECT_EQ(ReadFileBytes(outside + "\\Setup.ini"), "the outside Setup.ini");
    }
    std::string outside;
};

TEST_F(Links, AStagingFolderThatIsALinkIsNeitherTakenUpNorCreatedThrough) {
    // The folder is made with FILE_CREATE on the name itself: a link there, whether it leads to a
    // folder or to a name that does not exist yet (where creating through it would make a folder
    // wherever it points), is never gone through. Each under a "SystemRoot" of its own.
    const struct {
        const char* what;
        bool targetThere;
    } cases[] = {{"a link to a folder", true}, {"a link to a folder that is not there", false}};
    for (const auto& c : cases) {
        const std::string root = MakeDir(base + "\\" + c.what);
        systemRoot.SetString(root);
        const std::string staging = root + "\\QuorvaneTemp", target = root + "\\elsewhere";
        MakeDir(target);
        WriteFileBytes(target + "\\keep.txt", "keep");
        ASSERT_TRUE(MakeSymbolicLink(staging, target)) << c.what;
        if (!c.targetThere) {
            RemoveTree(target);
            ASSERT_FALSE(Exists(target)) << c.what;
            ASSERT_FALSE(CreateDirectoryA(staging.c_str(), nullptr)) << c.what << ": the link is not there";
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << c.what;
            ASSERT_FALSE(Exists(target)) << c.what;
        }
        Process program(ProbeInstallExe());
        HWND dialog = program.WaitWindow("TMessageForm");
        ASSERT_TRUE(dialog) << c.what;
        EXPECT_EQ(SplitRefusal(DialogText(dialog)).first, "Could Not Create " + staging) << c.what;
        Foreground(dialog);
        Key(VK_RETURN);
        EXPECT_EQ(program.ExitCode(), 0) << c.what;
        EXPECT_FALSE(ProbeStarted()) << c.what;
        if (c.targetThere) {
            EXPECT_EQ(ListNames(target), std::vector<std::string>{"keep.txt"}) << c.what << ": nothing changed where it leads";
            EXPECT_EQ(ReadFileBytes(target + "\\keep.txt"), "keep") << c.what;
            EXPECT_EQ(FinalPathOf(staging), FinalPathOf(target)) << c.what << ": the link stays";
        } else {
            EXPECT_FALSE(Exists(target)) << c.what << ": nothing made where it leads";
            EXPECT_FALSE(CreateDirectoryA(staging.c_str(), nullptr)) << c.what << ": the link stays";
            EXPECT_FALSE(Exists(target)) << c.what;
        }
    }
}

TEST_F(Links, AStagingFolderSwappedForALinkPastTheHoldIsNotClearedThroughIt) {
    // Windows keeps the held folder where it is (see the left-over tests); the host does not, so
    // the swap is made there: the close still works on the folder that it holds, never through
    // the link that now stands at its path.
    Process program(ProbeInstallExe());
    HWND form = StartAndInstall(program);
    ASSERT_TRUE(form);
    ASSERT_FALSE(ProbeRecord().empty());
    WaitProbeExit();
    ASSERT_TRUE(HostMove(Staging(), base + "\\moved"));
    ASSERT_TRUE(MakeSymbolicLink(Staging(), outside));
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(program.Window("TMessageForm", false)) << "no message";
    ExpectOutsideUntouched();
    EXPECT_EQ(FinalPathOf(Staging()), FinalPathOf(outside)) << "the link stays";
}

TEST_F(Links, AKitFileNameThatLeadsElsewhereIsNeitherWrittenThroughNorDeleted) {
    // Each made in the staging folder while the window is up, under a "SystemRoot" of its own: a
    // link cannot always be cleared away from within Wine. (A left-over with a link in it is
    // refused at the show: see the left-over tests.)
    const struct {
        const char* what;
        const char* name;
        const char* target;  // in the outside folder; "" for the folder itself
        bool (*make)(const std::string& link, const std::string& target);
        bool targetRemoved;  // the link then leads nowhere: the name is taken, nothing opens through it
    } cases[] = {
        {"a symbolic link to a file", "Setup.ini", "Setup.ini", MakeSymbolicLink, false},
        {"a second name of a file", "Setup.ini", "Setup.ini", MakeHardLink, false},
        {"a symbolic link to a folder", "_setup.dll", "", MakeSymbolicLink, false},
        {"a symbolic link to a file that is gone", "_setup.dll", "gone.dll", MakeSymbolicLink, true},
    };
    for (const auto& c : cases) {
        const std::string root = MakeDir(base + "\\" + c.what);
        systemRoot.SetString(root);
        const std::string other = MakeDir(root + "\\outside");
        WriteFileBytes(other + "\\Setup.ini", "the outside Setup.ini");
        WriteFileBytes(other + "\\gone.dll", "soon gone");
        const std::string staging = root + "\\QuorvaneTemp", entry = staging + "\\" + c.name;
        const std::string target = *c.target ? other + "\\" + c.target : other;
        Process program(ProbeInstallExe());
        ASSERT_TRUE(program.MainForm()) << c.what;
        ASSERT_TRUE(c.make(entry, target)) << c.what;
        if (c.targetRemoved) {
            ASSERT_TRUE(DeleteFileA(target.c_str()));
            HANDLE probe = CreateFileA(entry.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << c.what << ": the link is not there";
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS)) << c.what;
        }

        ASSERT_TRUE(StartAndInstall(program)) << c.what;
        HWND box = WaitErrorBox(program);
        ASSERT_TRUE(box) << c.what;
        EXPECT_EQ(DialogText(box), NameTaken(entry)) << c.what;
        EXPECT_FALSE(Exists(staging + "\\Setup.pkg")) << c.what << ": nothing after it is written";
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        PostMessageA(program.Window("TForm1"), WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0) << c.what;

        EXPECT_EQ(ReadFileBytes(other + "\\Setup.ini"), "the outside Setup.ini") << c.what;
        if (c.targetRemoved) {
            EXPECT_FALSE(Exists(target)) << c.what << ": nothing is made where the link leads";
        } else if (c.make == MakeHardLink) {
            EXPECT_EQ(ReadFileBytes(entry), "the outside Setup.ini") << c.what << ": the entry stays";
        } else {
            EXPECT_EQ(FinalPathOf(entry), FinalPathOf(target)) << c.what << ": the entry stays";
        }
        EXPECT_EQ(ListNames(other).size(), c.targetRemoved ? 1u : 2u) << c.what << ": nothing added outside";
        EXPECT_FALSE(ProbeStarted()) << c.what;
    }
}

}  // namespace
}  // namespace driver
