/*
 * Drives a Windows program from outside its process: starts it, finds its windows, sends it key
 * and mouse input, reads back texts, focus and pixels, and sets up the files and registry values
 * around it. A Process finds windows by its process id, and the handles it returns feed the free
 * functions for text, clicks and pictures. The program runs on its own time, so delayed effects
 * are polled for through WaitFor. Keys go into the system's input stream and not to a window, so
 * Foreground must come before them. RegistryValue and EnvironmentVariable save the old state when
 * built and put it back when destroyed.
 */
#include "support/Driver.h"

#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>

namespace driver {

namespace {

// Expects an absolute Unix path: "/out/a.exe" becomes "Z:\out\a.exe". Without the leading slash
// the result would be relative to the drive's current folder.
std::string FromBuildPath(const char* unixPath) {
    // Wine shows the Unix root as drive Z:.
    std::string p = std::string("Z:") + unixPath;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

const char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

struct FindState {
    DWORD pid;
    std::vector<HWND> found;
};

// The state lives on the caller's stack, which is enough because EnumWindows returns only after
// the last callback. Returning TRUE keeps the enumeration going past a match, so that a process
// with several top-level windows yields them all.
BOOL CALLBACK CollectWindows(HWND hwnd, LPARAM param) {
    auto state = reinterpret_cast<FindState*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == state->pid) state->found.push_back(hwnd);
    return TRUE;
}

std::string ClassOf(HWND hwnd) {
    char cls[256] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    return cls;
}

// The kit test points the driver at an image built around a kit of its own.
std::string FromEnvironmentOr(const char* name, const std::string& otherwise) {
    char value[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // On success n is the length without the terminator; for a value that does not fit it is the
    // size needed, which the second test turns away. An unset or empty variable gives 0, and with
    // it the fallback.
    return n && n < sizeof value ? std::string(value, n) : otherwise;
}

}  // namespace

std::string InstallExe() { return FromEnvironmentOr("QUORVANE_INSTALL_EXE", FromBuildPath(INSTALL_EXE)); }
std::string ProbeInstallExe() { return FromBuildPath(PROBE_INSTALL_EXE); }
std::string I686InstallExe() { return FromBuildPath(I686_INSTALL_EXE); }
std::string KitDir() { return FromEnvironmentOr("QUORVANE_KIT_DIR", FromBuildPath(INSTALL_KIT_DIR)); }
std::string ProbeKitDir() { return FromBuildPath(PROBE_KIT_DIR); }
std::string PlantedDll() { return FromBuildPath(PLANTED_DLL); }
std::string ReferenceExe() { return FromBuildPath(REFERENCE_EXE); }

// The predicate runs before the clock is looked at, so it is tried at least once even with ms at
// 0. A slow predicate can overrun the limit, as time is checked only between tries.
bool WaitFor(const std::function<bool()>& pred, DWORD ms, DWORD pollMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 32 ms.
        if (GetTickCount() - start > ms) return false;
        if (pollMs) Sleep(pollMs);
        else SwitchToThread();
    }
}

Process::Process(const std::string& exe, WORD show, const std::string& workDir, const std::string& arguments) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // Without this flag the new process would not be given wShowWindow at all.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = show;
    std::string cmd = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
    if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                        workDir.empty() ? nullptr : workDir.c_str(), &si, &pi_))
        throw std::runtime_error("cannot start " + exe + ": error " + std::to_string(GetLastError()));
    // The result is not looked at: a constructed Process has been started, but need not have a
    // window yet. WaitWindow is the call that waits for one.
    WaitForInputIdle(pi_.hProcess, 10000);
}

// Process starts its program with the environment of this process, so the variable must be set
// before the Process is built and reaches only programs started during this object's life.
EnvironmentVariable::EnvironmentVariable(const char* name, const char* value) : name_(name) {
    char old[32767];
    const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    had_ = n > 0 && n < sizeof old;
    if (had_) old_ = old;
    SetEnvironmentVariableA(name, value);
}

// A null value deletes the variable, which is how one that had no value before is restored.
EnvironmentVariable::~EnvironmentVariable() { SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : nullptr); }

// TerminateProcess only asks for the end; the wait lets the process really go, so that its files
// and windows do not linger into the next test.
Process::~Process() {
    if (Running()) {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 5000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
}

// A wait of 0 ms only asks: a process handle is signalled once the process has ended, so a timeout
// means that it still runs.
bool Process::Running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

// Gives -1 when the process has not ended within ms. An exit code of 0xFFFFFFFF reads as -1 too,
// since long has 32 bits here.
long Process::ExitCode(DWORD ms) {
    if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<long>(code);
}

std::vector<HWND> Process::Windows() const {
    FindState state{pi_.dwProcessId, {}};
    EnumWindows(&CollectWindows, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

// Returns the first window that passes every filter, or null. The caption is compared last because
// Text sends messages to the program and may wait for its answer, while the other tests do not.
HWND Process::Window(const char* cls, bool visibleOnly, const char* caption) const {
    for (HWND hwnd : Windows()) {
        if (ClassOf(hwnd) != cls) continue;
        if (visibleOnly && !IsWindowVisible(hwnd)) continue;
        if (caption && Text(hwnd) != caption) continue;
        return hwnd;
    }
    return nullptr;
}

HWND Process::WaitWindow(const char* cls, DWORD ms, const char* caption) const {
    HWND found = nullptr;
    // The wait also stops when the program ends, so a crash at the start does not cost the full
    // time. The caller gets null in both cases and can tell them apart with Running.
    WaitFor([&] { return (found = Window(cls, true, caption)) != nullptr || !Running(); }, ms);
    if (found) Settle();
    return found;
}

void Process::Settle() const { WaitForInputIdle(pi_.hProcess, 5000); }

// Sends the messages itself because GetWindowText does not fetch the text of a control in another
// process. The timeouts keep a hung program from hanging the tests: it gives "" instead.
std::string Text(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 5000, &length)) return "";
    // One more than the length, for the terminator that WM_GETTEXT writes. For "OK" the length is
    // 2 and the buffer 3; the second message reports 2 characters copied, and the resize drops the
    // terminator.
    std::string buffer(length + 1, '\0');
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0]), SMTO_BLOCK, 5000, &length))
        return "";
    // length now holds the count copied, which may differ from the first answer if the text
    // changed in between.
    buffer.resize(std::min<std::size_t>(length, buffer.size()));
    return buffer;
}

// The index counts from 0 among the direct children of that class. Each search starts after the
// child found before, so index 2 takes three searches; null means that there are fewer.
HWND Child(HWND parent, const char* cls, int index) {
    HWND child = nullptr;
    for (int i = 0; i <= index; ++i) {
        child = FindWindowExA(parent, child, cls, nullptr);
        if (!child) return nullptr;
    }
    return child;
}

HWND ChildByText(HWND parent, const char* text) { return FindWindowExA(parent, nullptr, nullptr, text); }

// Sends the question that an accessibility client asks of a window. The answer is dropped: what
// matters is that the program has to handle the message.
void AskForAccessibleObject(HWND hwnd) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_BLOCK, 5000, &answer);
}

RECT WindowRectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT ClientRectOnScreen(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    // Treats the rectangle as two points and moves both from the window's client area to the
    // screen. A 400 by 300 client area whose corner is at (100, 120) becomes {100, 120, 500, 420}.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// GetFocus would only report on the calling thread, so the state is read from the thread that owns
// the window. Null means that no window of that thread has the focus, or that the thread could not
// be asked.
HWND FocusOf(HWND top) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

HWND ActiveOf(HWND top) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return nullptr;
    return info.hwndActive;
}

// Cuts at the first line break only: "a\nb\nc" gives "a" and "b\nc". A text of one line leaves the
// second part empty.
Refusal SplitRefusal(const std::string& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string::npos) return {text, std::string()};
    return {text.substr(0, end), text.substr(end + 1)};
}

// Looks for a TMessageText child first, then for the first Static that has text; an empty Static,
// such as one that only shows an icon, is passed over.
std::string DialogText(HWND dialog) {
    if (HWND text = FindWindowExA(dialog, nullptr, "TMessageText", nullptr)) return Text(text);
    for (HWND child = FindWindowExA(dialog, nullptr, "Static", nullptr); child;
         child = FindWindowExA(dialog, child, "Static", nullptr)) {
        std::string text = Text(child);
        if (!text.empty()) return text;
    }
    return "";
}

void Foreground(HWND hwnd) {
    SetForegroundWindow(hwnd);
    // Active, and the program has handled the activation: the focus is set.
    WaitFor([&] { return GetForegroundWindow() == hwnd && ActiveOf(hwnd) == hwnd && FocusOf(hwnd) != nullptr; }, 5000);
}

namespace {
void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // The arrow keys share their scan codes with the numeric pad; the extended flag marks them as
    // the separate arrow keys.
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    SendInput(1, &input, sizeof input);
}
}  // namespace

void Key(WORD vk, std::initializer_list<WORD> modifiers) { KeyWith(vk, std::vector<WORD>(modifiers)); }

// Modifiers go down in the order given and come up in reverse, around the key: Ctrl and Shift with
// Tab gives Ctrl down, Shift down, Tab down, Tab up, Shift up, Ctrl up.
void KeyWith(WORD vk, const std::vector<WORD>& modifiers) {
    for (WORD m : modifiers) SendKey(m, false);
    SendKey(vk, false);
    SendKey(vk, true);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) SendKey(*it, true);
}

void Type(const std::string& text) {
    for (char c : text) {
        SHORT scan = VkKeyScanA(c);
        WORD vk = LOBYTE(scan);
        // The low byte is the key and bit 0 of the high byte stands for Shift: 'A' gives 0x0141,
        // so key 0x41 is sent with Shift held.
        if (HIBYTE(scan) & 1) Key(vk, {VK_SHIFT});
        else Key(vk);
    }
}

void Click(POINT screen) {
    // The position travels with the button events, in the same input stream.
    INPUT input[3]{};
    for (INPUT& i : input) {
        i.type = INPUT_MOUSE;
        // Absolute positions divide the primary screen into 65536 steps. On a screen 1024 wide a
        // pixel takes 64 steps, so x = 100 gives 6400 + 32 = 6432, the middle of pixel 100, clear
        // of rounding at its edge.
        i.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 32;
        i.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 32;
        i.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    // One call for all three events, so that no other input can slip in between the move, the
    // press and the release.
    SendInput(3, input, sizeof input[0]);
}

void ClickControl(HWND control) {
    RECT r = WindowRectOf(control);
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // Once the control is what the screen shows there (its window, or for a disabled control the
    // window that holds it): a window of a program that has just ended may still be on its way
    // off the desktop, in the same place (slow under emulation).
    WaitFor([&] {
        const HWND at = WindowFromPoint(centre);
        return at == control || (!IsWindowEnabled(control) && at == GetParent(control));
    });
    // The click goes out when the wait ends, even if the time ran out first.
    Click(centre);
}

RegistryValue::RegistryValue(HKEY root, std::string key, std::string name)
    : root_(root), key_(std::move(key)), name_(std::move(name)) {
    HKEY opened;
    if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
    DWORD size = 0;
    // The first query asks only for the type and size; the second fetches the bytes into a buffer
    // of that size.
    if (RegQueryValueExA(opened, name_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
        data_.resize(size);
        had_ = RegQueryValueExA(opened, name_.c_str(), nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(opened);
}

// Restores the value alone: a key that Set had to create stays behind, without the value.
RegistryValue::~RegistryValue() {
    if (had_) Set(type_, data_.data(), static_cast<DWORD>(data_.size()));
    else Remove();
}

// Creates the key when it does not exist. The size is in bytes and, for string types, includes the
// terminator. The key is closed before a failure is thrown.
void RegistryValue::Set(DWORD type, const void* data, DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open " + key_);
    LONG rc = RegSetValueExA(key, name_.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot set " + name_);
}

// Uses the wide function because the ANSI one converts string types to UTF-16 on the way. Here the
// bytes are stored as given, so text must already be UTF-16, and malformed strings can be stored
// too.
void RegistryValue::SetBytes(DWORD type, const void* data, DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open " + key_);
    // Widens character by character, which is right for ASCII names only.
    const std::wstring name(name_.begin(), name_.end());
    LONG rc = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot set " + name_);
}

void RegistryValue::SetString(const std::string& text, DWORD type) {
    Set(type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void RegistryValue::SetDword(DWORD value) { Set(REG_DWORD, &value, sizeof value); }

// A missing key or value is not an error, as the value is then already gone.
void RegistryValue::Remove() {
    HKEY key;
    if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name_.c_str());
    RegCloseKey(key);
}

SystemRoot::SystemRoot() : RegistryValue(HKEY_LOCAL_MACHINE, kKey, "SystemRoot") {}

// The base class has saved the old value before SetDword replaces it. A dpi of 144 stands for 150
// percent, 96 being 100.
ScreenDensity::ScreenDensity(DWORD dpi) : RegistryValue(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels") {
    SetDword(dpi);
}

ClientPicture::ClientPicture(HWND form) {
    RECT r = ClientRectOnScreen(form);
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width_, height_);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies from the screen and not from the window, so anything lying over the form gets into
    // the picture. RepaintedPicture brings the form to the front first.
    BitBlt(memory, 0, 0, width_, height_, screen, r.left, r.top, SRCCOPY);
    BITMAPINFO bi{};
    // The negative height asks for rows from the top down, which At relies on. At 32 bits a pixel
    // the rows need no padding, so one DWORD a pixel is the exact size.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<DWORD> bits(static_cast<std::size_t>(width_) * height_);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, old);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height_), bits.data(), &bi, DIB_RGB_COLORS);
    pixels_.resize(bits.size());
    // The bitmap holds red in the high byte of the three, COLORREF in the low one: 0x00112233
    // becomes 0x00332211.
    for (std::size_t i = 0; i < bits.size(); ++i)
        pixels_[i] = RGB((bits[i] >> 16) & 0xFF, (bits[i] >> 8) & 0xFF, bits[i] & 0xFF);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

COLORREF ClientPicture::At(int x, int y) const {
    // CLR_INVALID cannot be mistaken for a pixel, since RGB leaves the top byte 0.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

// The right and bottom edges are excluded, as usual for a RECT. Points outside the picture are
// counted under CLR_INVALID.
std::map<COLORREF, int> ClientPicture::Count(RECT r) const {
    std::map<COLORREF, int> counts;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) ++counts[At(x, y)];
    return counts;
}

int ClientPicture::Differing(const ClientPicture& other) const {
    // Pictures of different sizes count as different in every pixel of this one.
    if (width_ != other.width_ || height_ != other.height_) return width_ * height_;
    int n = 0;
    for (std::size_t i = 0; i < pixels_.size(); ++i) n += pixels_[i] != other.pixels_[i];
    return n;
}

// Painting may go on after the program looks idle, so pictures are taken 20 ms apart until two in
// a row are the same. If that does not happen within 2 s, the last one is returned.
ClientPicture RepaintedPicture(const Process& program, HWND form) {
    Foreground(form);
    RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    program.Settle();
    ClientPicture picture(form);
    WaitFor([&] {
        ClientPicture again(form);
        // Must be worked out before the move, which takes the pixels out of again.
        bool same = again.Differing(picture) == 0;
        picture = std::move(again);
        return same;
    }, 2000, 20);
    return picture;
}

RECT ClientPicture::Extent(RECT r, COLORREF background, int tolerance) const {
    // Starts inside out, so that the first pixel found sets all four edges. In {0, 0, 10, 10} a
    // single pixel at (3, 4) gives {3, 4, 4, 5}.
    RECT found{r.right, r.bottom, r.left, r.top};
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            COLORREF c = At(x, y);
            if (c == CLR_INVALID) continue;
            // The distance is the sum over the three channels: from white to (250, 250, 250) it is
            // 15, which a tolerance of 15 still takes for background.
            int distance = std::abs(GetRValue(c) - GetRValue(background)) + std::abs(GetGValue(c) - GetGValue(background)) +
                           std::abs(GetBValue(c) - GetBValue(background));
            if (distance <= tolerance) continue;
            found.left = std::min<LONG>(found.left, x);
            found.top = std::min<LONG>(found.top, y);
            found.right = std::max<LONG>(found.right, x + 1);
            found.bottom = std::max<LONG>(found.bottom, y + 1);
        }
    }
    // Still inside out means that nothing stood out from the background.
    if (found.left >= found.right) return RECT{};
    return found;
}

// The folder is made on the first call and kept in a static, so later calls in this process get
// the same path. The process id and tick count keep runs apart.
std::string TestRoot() {
    static std::string root;
    if (root.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        root = std::string(temp) + "qtest-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount());
        CreateDirectoryA(root.c_str(), nullptr);
    }
    return root;
}

// Makes one level only, so the parent must exist. A folder that is already there is fine, and the
// path is handed back for use in a larger expression.
std::string MakeDir(const std::string& path) {
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

void WriteFileBytes(const std::string& path, const std::string& bytes, DWORD attributes) {
    // CREATE_ALWAYS cannot replace a read-only file, so the old attributes are cleared first; the
    // wanted ones are set after the file is written and closed. For a new file this call just
    // fails.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(path.c_str(), attributes);
}

std::string ReadFileBytes(const std::string& path) {
    // Shares everything, so that a file which the program still holds open for writing can be
    // read. Failures come back as marker texts, which show up in a failed comparison.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string("<missing>");
    DWORD size = GetFileSize(h, nullptr);
    if (size == INVALID_FILE_SIZE) {
        CloseHandle(h);
        return std::string("<not a file>");
    }
    std::string data(size, '\0');
    DWORD got = 0;
    if (!data.empty()) ReadFile(h, &data[0], static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(h);
    data.resize(got);
    return data;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDir(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::string n = fd.cFileName;
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // FindFirstFile promises no order. The sort is by byte value, so "B.txt" comes before "a.txt".
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTree(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // A read-only file or folder could not be deleted.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL | (a & FILE_ATTRIBUTE_DIRECTORY));
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        // A link to a folder is removed as a link: going into it would delete what it points to. A
        // real folder is emptied first, because RemoveDirectory takes only empty ones.
        if (!(a & FILE_ATTRIBUTE_REPARSE_POINT))
            for (const auto& n : ListNames(path)) RemoveTree(path + "\\" + n);
        RemoveDirectoryA(path.c_str());
    } else {
        DeleteFileA(path.c_str());
    }
}

namespace {
const char* const kProbeKey = "Software\\QuorvaneTest\\Probe";
}

// An empty value deletes the setting, which the probe reads as not set. The key is created when
// needed.
void SetProbe(const char* name, const std::string& value) {
    if (value.empty()) {
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kProbeKey, name);
        return;
    }
    RegSetKeyValueA(HKEY_CURRENT_USER, kProbeKey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void ClearProbe() { RegDeleteTreeA(HKEY_CURRENT_USER, kProbeKey); }

// Looks at every process of the system by file name, ignoring case, so it also covers one that the
// program started itself, such as the probe's reader. A snapshot that fails counts as not yet
// gone.
bool WaitNoProcess(const char* exeName, DWORD ms) {
    return WaitFor([&] {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        PROCESSENTRY32 entry{};
        entry.dwSize = sizeof entry;
        bool found = false;
        for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
            found = lstrcmpiA(entry.szExeFile, exeName) == 0;
        CloseHandle(snapshot);
        return !found;
    }, ms);
}

std::string FinalPathOf(const std::string& path) {
    // Opening follows links, so the path returned is that of the target. The backup flag is what
    // allows a folder to be opened.
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    char buffer[1024];
    DWORD length = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    return length && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

namespace {

// The host's path of a Windows path under Wine; "" elsewhere.
std::string UnixPath(const std::string& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return "";
    std::wstring wide(path.begin(), path.end());
    char* unixPath = convert(wide.c_str());
    if (!unixPath) return "";
    std::string result(unixPath);
    // Wine allocates the string on the process heap and leaves it to the caller to free.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

}  // namespace

namespace {
// Starts a host program under Wine; Wine gives no handle to wait on, so the caller waits for
// what the program does.
bool StartOnHost(std::string command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
        return false;
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
    return true;
}
}  // namespace

bool MakeSymbolicLink(const std::string& link, const std::string& target) {
    // The target must exist, since its final path is what the new link is checked against.
    const std::string expected = FinalPathOf(target);
    if (expected.empty()) return false;
    const std::string hostLink = UnixPath(link), hostTarget = UnixPath(target);
    if (hostLink.empty() || hostTarget.empty()) {
        // The result is not needed: the wait below judges both ways of making the link by where it
        // leads.
        CreateSymbolicLinkA(link.c_str(), target.c_str(), IsDir(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    } else if (!StartOnHost("Z:\\bin\\ln -s -- \"" + hostTarget + "\" \"" + hostLink + "\"")) {
        return false;
    }
    return WaitFor([&] { return FinalPathOf(link) == expected; });
}

bool HostMove(const std::string& from, const std::string& to) {
    const std::string hostFrom = UnixPath(from), hostTo = UnixPath(to);
    // An existing destination is refused because mv would overwrite a file, or move into a folder
    // instead of renaming to it.
    if (hostFrom.empty() || hostTo.empty() || !Exists(from) || Exists(to)) return false;
    if (!StartOnHost("Z:\\bin\\mv -- \"" + hostFrom + "\" \"" + hostTo + "\"")) return false;
    return WaitFor([&] { return !Exists(from) && Exists(to); });
}

// Reads the link count back through the new name: at least 2 shows that both names stand for one
// file.
bool MakeHardLink(const std::string& link, const std::string& target) {
    if (!CreateHardLinkA(link.c_str(), target.c_str(), nullptr)) return false;
    HANDLE h = CreateFileA(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL read = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return read && info.nNumberOfLinks >= 2;
}

std::int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // Joins the two halves: high 1 and low 5 give 4294967301. The file itself is not opened, so
    // this also works while another process holds it without sharing.
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace driver
