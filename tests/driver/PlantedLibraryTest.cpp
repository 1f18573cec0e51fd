// Libraries planted beside the program: it is started from a folder that also holds libraries
// named like those that get loaded by name on its behalf, each of which leaves a mark when
// loaded, and Wine is told to prefer those files to its own copies, as Windows does for every
// library that is not one of its known ones. None may be loaded, whatever loader asks for it
// (the program, a system library's import or delayed import, its later request by name).
#include <algorithm>

#include "support/Kit.h"

namespace driver {
namespace {

// Every library that the program loads first from the system folder, and others that such a
// window, its accessibility or its account's names may bring in on Windows.
const char* const kPlanted[] = {"msimg32", "version", "uxtheme", "dwmapi",  "ntmarta", "cryptbase", "propsys",
                                "userenv", "comctl32", "oleacc", "secur32", "sspicli"};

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

// True when this platform's user32 imports version.dll itself (Wine 8's does; Windows' does not):
// a copy beside the program is then loaded with user32, before any code of the program runs.
bool User32ImportsVersion() {
    auto base = reinterpret_cast<const BYTE*>(GetModuleHandleA("user32.dll"));
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return false;
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d)
        if (!lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "version.dll")) return true;
    return false;
}

TEST_F(PlantedLibraries, NoneIsLoadedFromTheProgramsFolderThroughShowInstallAndClose) {
    // The fixture at work: a minimal program that restricts its library search as the program
    // does, and loads nothing first, shows the same kinds of window parts and starts Setup.exe.
    // It must get planted copies, or the planting shows nothing on this platform.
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
    ASSERT_FALSE(Marks(reference).empty()) << "the planted libraries are never preferred here: the test shows nothing";
    DeleteFileA(log.c_str());

    // The program. A planted library leaves its mark whichever loader brings it in, and
    // whenever: at the start, with the window, at Install, at the close.
    std::string folder = PlantedFolder(ProbeInstallExe(), "Install.exe");
    ASSERT_FALSE(folder.empty()) << "the fixture is not there";
    {
        PreferPlanted prefer("Install.exe");
        Process program(folder + "\\Install.exe", SW_SHOWNORMAL, folder);
        HWND form = StartAndInstall(program);
        ASSERT_TRUE(form) << "the window does not work";
        AskForAccessibleObject(form);  // as a screen reader does: the accessibility library comes in
        EXPECT_FALSE(ProbeRecord().empty()) << "Setup.exe was not started";
        WaitProbeExit();
        PostMessageA(form, WM_CLOSE, 0, 0);
        ASSERT_EQ(program.ExitCode(), 0);
    }
    EXPECT_FALSE(IsDir(Staging())) << "the close did not run to its end";
    std::vector<std::string> expected;
    // Wine 8's own user32 imports version.dll, and so its copy beside the program comes in with
    // user32, before any code of the program runs; Windows' user32 imports no version.dll.
    if (User32ImportsVersion()) {
        expected.push_back("version");
        EXPECT_EQ(ReadFileBytes(folder + "\\version.dll.loaded"), "imported by: user32.dll");
    }
    EXPECT_EQ(Marks(folder), expected) << "loaded from the program's folder";
}

}  // namespace
}  // namespace driver
