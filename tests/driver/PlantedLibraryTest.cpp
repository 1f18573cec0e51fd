// Libraries planted beside the program: it is started from a folder that also holds libraries
// named like those it imports or that get loaded by name on its behalf, each of which leaves a
// mark when loaded, and Wine is told to prefer those files to its own copies, as Windows does for
// every library that is not one of its known ones. None may be loaded by the program's doing.
#include <algorithm>

#include "support/Kit.h"

namespace driver {
namespace {

const char* const kPlanted[] = {"msimg32", "version", "uxtheme", "dwmapi", "cryptbase",
                                "propsys", "userenv", "comctl32", "oleacc"};

// Wine's per-program library preferences: HKCU\Software\Wine\AppDefaults\<exe>\DllOverrides,
// "native,builtin" for each planted name (a program started by another Wine process does not
// see WINEDLLOVERRIDES), removed again at the end.
class PreferPlanted {
public:
    explicit PreferPlanted(const std::string& exeName) : key_("Software\\Wine\\AppDefaults\\" + exeName) {
        HKEY overrides = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &overrides, nullptr) != ERROR_SUCCESS)
            return;
        for (const char* name : kPlanted)
            RegSetValueExA(overrides, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
        RegCloseKey(overrides);
    }
    ~PreferPlanted() { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }

private:
    std::string key_;
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

class PlantedLibraries : public KitTest {
protected:
    // A folder holding a copy of exe under its own name and every planted library; "" when one
    // of them is not really there.
    std::string PlantedFolder(const std::string& exe, const std::string& name) {
        std::string folder = MakeDir(base + "\\" + name + "-downloads");
        std::string image = ReadFileBytes(exe);
        WriteFileBytes(folder + "\\" + name, image);
        for (const char* planted : kPlanted) {
            std::string path = folder + "\\" + planted + ".dll";
            CopyFileA(PlantedDll().c_str(), path.c_str(), FALSE);
            if (FileSize(path) != FileSize(PlantedDll())) return "";
        }
        return FileSize(folder + "\\" + name) == static_cast<std::int64_t>(image.size()) ? folder : "";
    }
    // The planted libraries that were loaded: those whose mark is in folder.
    static std::vector<std::string> Marks(const std::string& folder) {
        std::vector<std::string> marks;
        for (const std::string& entry : ListNames(folder))
            if (entry.size() > 11 && entry.compare(entry.size() - 11, 11, ".dll.loaded") == 0)
                marks.push_back(Lower(entry.substr(0, entry.size() - 11)));
        return marks;
    }
};

TEST_F(PlantedLibraries, NoneIsLoadedByTheProgramFromItsFolderThroughShowInstallAndClose) {
    // The reference: a minimal program that restricts its library search the same way, shows the
    // same kinds of window parts and starts Setup.exe through the shell. What it loads from its
    // folder is the platform's doing (under Wine: user32's import of version.dll, and uxtheme's
    // delayed import of msimg32, which ignores the restricted search), not the program's.
    std::string reference = PlantedFolder(ReferenceExe(), "Reference.exe");
    ASSERT_FALSE(reference.empty()) << "the reference's fixture is not there";
    WriteFileBytes(reference + "\\Setup.exe", KitFile("Setup.exe"));
    {
        PreferPlanted prefer("Reference.exe");
        Process program(reference + "\\Reference.exe", SW_SHOWNORMAL, reference);
        HWND window = program.WaitWindow("PlantedReference");
        ASSERT_TRUE(window) << "the reference did not come up";
        EXPECT_FALSE(ProbeRecord().empty()) << "the reference did not start Setup.exe";
        WaitProbeExit();
        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_EQ(program.ExitCode(), 0);
    }
    const std::vector<std::string> platform = Marks(reference);
    DeleteFileA(log.c_str());

    std::string folder = PlantedFolder(ProbeInstallExe(), "Install.exe");
    ASSERT_FALSE(folder.empty()) << "the fixture is not there";
    {
        PreferPlanted prefer("Install.exe");
        Process program(folder + "\\Install.exe", SW_SHOWNORMAL, folder);
        HWND form = StartAndInstall(program);
        ASSERT_TRUE(form);
        EXPECT_FALSE(ProbeRecord().empty()) << "Setup.exe was not started";
        WaitProbeExit();
        PostMessageA(form, WM_CLOSE, 0, 0);
        ASSERT_EQ(program.ExitCode(), 0);
    }
    EXPECT_FALSE(IsDir(Staging())) << "the close did not run to its end";
    const std::vector<std::string> loaded = Marks(folder);
    std::string platformText, ownText;
    for (const std::string& name : platform) platformText += name + " ";
    for (const std::string& name : loaded) {
        // The program's own: a name the reference did not load, or one that the program's
        // image imports (whatever else loaded it too).
        std::string by = ReadFileBytes(folder + "\\" + name + ".dll.loaded");
        std::printf("[ planted  ] %s.dll, %s\n", name.c_str(), by.c_str());
        bool imported = by.find(" install.exe") != std::string::npos;
        if (imported || std::find(platform.begin(), platform.end(), name) == platform.end()) ownText += name + " ";
    }
    std::printf("[ planted  ] loaded for the reference too (the platform's): %s\n", platformText.c_str());
    EXPECT_EQ(ownText, "") << "loaded from the program's folder by the program's doing";
}

}  // namespace
}  // namespace driver
