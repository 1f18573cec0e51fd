// Test support: drive a real Install.exe from another process, the way a user and Windows would.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace driver {

// Windows paths of the programs under test.
std::string InstallExe();       // the product build (QUORVANE_INSTALL_EXE, when set)
std::string ProbeInstallExe();  // the same program carrying the probe kit
std::string I686InstallExe();   // the product image (not runnable here; read only)
std::string KitDir();           // the folder of the kit that InstallExe embeds (QUORVANE_KIT_DIR, when set)
std::string ProbeKitDir();      // the folder of the probe kit
std::string PlantedDll();       // a library that leaves a mark beside itself when loaded
std::string ReferenceExe();     // the minimal reference program for planted-library tests

// Waits until pred() holds or ms pass; true when it held.
bool WaitFor(const std::function<bool()>& pred, DWORD ms = 5000, DWORD pollMs = 10);

class Process {
public:
    // Starts exe with the given start-up show command and working folder ("" = ours), and the
    // arguments given after its name on its command line.
    explicit Process(const std::string& exe, WORD show = SW_SHOWNORMAL, const std::string& workDir = "",
                     const std::string& arguments = "");
    ~Process();  // ends the program if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    DWORD Id() const { return pi_.dwProcessId; }
    HANDLE Handle() const { return pi_.hProcess; }
    bool Running() const;
    // Waits for the exit; the exit code, or -1 on a time-out.
    long ExitCode(DWORD ms = 10000);

    // A top-level window of this process with the class (and, when given, the caption).
    HWND Window(const char* cls, bool visibleOnly = true, const char* caption = nullptr) const;
    HWND WaitWindow(const char* cls, DWORD ms = 10000, const char* caption = nullptr) const;
    std::vector<HWND> Windows() const;
    HWND MainForm(DWORD ms = 10000) const { return WaitWindow("TForm1", ms); }
    // Waits until the program is idle after start-up.
    void Settle() const;

private:
    PROCESS_INFORMATION pi_{};
};

// The text of a window, and of a child control by class and index.
std::string Text(HWND hwnd);
HWND Child(HWND parent, const char* cls, int index = 0);
HWND ChildByText(HWND parent, const char* text);
RECT WindowRectOf(HWND hwnd);
RECT ClientRectOnScreen(HWND hwnd);
HWND FocusOf(HWND top);         // the focused window of top's thread
HWND ActiveOf(HWND top);        // the active window of top's thread
// The text of a message box or message dialog: its static text child that holds text.
std::string DialogText(HWND dialog);
// A box's text split at its first line break: the refusal itself ("Could Not Create ..."), and what
// is told under it (why, and what to do), empty where the program could not tell.
struct Refusal {
    std::string first, under;
};
Refusal SplitRefusal(const std::string& text);

// The first question an accessibility client asks a window (WM_GETOBJECT for its client object),
// after which the form has given its labels and pictures their windows.
void AskForAccessibleObject(HWND hwnd);

// Real keyboard input, delivered to the foreground window.
void Foreground(HWND hwnd);
void Key(WORD vk, std::initializer_list<WORD> modifiers = {});
void KeyWith(WORD vk, const std::vector<WORD>& modifiers);
void Type(const std::string& text);
// A real mouse click at a screen point.
void Click(POINT screen);
void ClickControl(HWND control);

// A variable of this process's environment for the length of a test (what it starts inherits it).
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value);
    ~EnvironmentVariable();
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// A registry value set for a test and put back as it was (or removed) on destruction.
class RegistryValue {
public:
    RegistryValue(HKEY root, std::string key, std::string name);
    ~RegistryValue();
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;
    void Set(DWORD type, const void* data, DWORD size);
    // The bytes as they stand, through the Unicode call (the ANSI one converts a text's bytes).
    void SetBytes(DWORD type, const void* data, DWORD size);
    void SetString(const std::string& text, DWORD type = REG_SZ);
    void SetDword(DWORD value);
    void Remove();

private:
    HKEY root_;
    std::string key_, name_;
    bool had_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

// The "SystemRoot" value that the installer reads.
class SystemRoot : public RegistryValue {
public:
    SystemRoot();
};

// The screen density that programs started from now on run at (Wine's LogPixels).
class ScreenDensity : public RegistryValue {
public:
    explicit ScreenDensity(DWORD dpi);
};

// A copy of a window's client area, taken from the screen.
class ClientPicture {
public:
    explicit ClientPicture(HWND form);
    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF At(int x, int y) const;  // CLR_INVALID outside
    std::map<COLORREF, int> Count(RECT r) const;
    // The smallest rectangle inside r that holds every pixel further than tolerance (the sum of
    // the three channels' differences) from background; empty when there is none.
    RECT Extent(RECT r, COLORREF background, int tolerance) const;
    // The number of pixels that differ from another picture's (all of them when the sizes differ).
    int Differing(const ClientPicture& other) const;

private:
    int width_, height_;
    std::vector<COLORREF> pixels_;
};

// The program's window brought to the front and drawn anew, then a copy of its client area once
// two copies in a row are the same (the display has caught up).
ClientPicture RepaintedPicture(const Process& program, HWND form);

// A setting of the probe kit's Setup.exe (HKCU\Software\QuorvaneTest\Probe: Log, HoldMs,
// ReadAfter, Spawn, LeaveInTemp, Queue); the probe gets no environment of the test's. "" removes it.
void SetProbe(const char* name, const std::string& value);
// Removes every setting of the probe's.
void ClearProbe();

// Files and folders.
std::string TestRoot();  // a fresh folder for this test process, under the prefix's temp
std::string MakeDir(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL);
std::string ReadFileBytes(const std::string& path);
bool Exists(const std::string& path);
bool IsDir(const std::string& path);
std::vector<std::string> ListNames(const std::string& dir);  // sorted, without . and ..
void RemoveTree(const std::string& path);                    // clears attributes first
std::int64_t FileSize(const std::string& path);
// Waits until no process of this image name runs (a running program keeps its image and its
// working folder from being deleted).
bool WaitNoProcess(const char* exeName, DWORD ms = 10000);

// Where a name really leads (GetFinalPathNameByHandleA, following links); "" when it cannot be
// opened.
std::string FinalPathOf(const std::string& path);
// A symbolic link at link to target (a file or a folder, which must exist). Wine makes none itself
// (its CreateSymbolicLinkA does nothing), so under Wine this is a Unix symbolic link made on the
// host. True only when the link is really there and leads to target.
bool MakeSymbolicLink(const std::string& link, const std::string& target);
// Renames from to to on the host, past any hold that a Windows program keeps on it (Wine only).
// True only when from is gone and to is there.
bool HostMove(const std::string& from, const std::string& to);
// A second name of a file. True only when link is really there and is the same file as target.
bool MakeHardLink(const std::string& link, const std::string& target);

}  // namespace driver
