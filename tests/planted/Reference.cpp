// The reference for planted-library tests: the least a well-behaved Win32 program does with the
// same kinds of window parts as the installer. It restricts the library search to the system
// folder first, shows a window with a button and a scrolling multi-line edit, starts
// "Setup.exe" from its own folder through the shell (as the installer starts its kit), and ends
// when the window is closed. What it loads from its own folder is the platform's doing.
#include <windows.h>
#include <shellapi.h>

static LRESULT CALLBACK ReferenceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto restrict = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    if (!restrict || !restrict(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 2;

    WNDCLASSA wc{};
    wc.lpfnWndProc = ReferenceProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "PlantedReference";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "PlantedReference", "Reference", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 100,
                                400, 300, nullptr, nullptr, instance, nullptr);
    CreateWindowExA(0, "BUTTON", "&Install", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 230, 80, 25, hwnd, nullptr,
                    instance, nullptr);
    HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                10, 10, 370, 200, hwnd, nullptr, instance, nullptr);
    char text[4000] = "";
    for (int i = 0; i < 60; ++i) lstrcatA(text, "The terms of use, line after line.\r\n");
    SetWindowTextA(edit, text);
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    char folder[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
    while (n && folder[n - 1] != '\\') --n;
    folder[n ? n - 1 : 0] = 0;
    ShellExecuteA(hwnd, nullptr, "Setup.exe", nullptr, folder, SW_SHOW);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
