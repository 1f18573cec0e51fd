// The application object: the program's one event loop, its taskbar entry, and the one place
// where a failure is shown.
#include "forms/Application.h"

#include <cstdint>

#include "forms/Forms.h"
#include "runtime/Failures.h"

namespace forms {

namespace {

std::string ModuleFileName(HMODULE module) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(module, &path[0], static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

TApplication theApplication;

}  // namespace
TApplication* const Application = &theApplication;

TApplication::TApplication() : title_(ApplicationTitleFromPath(ModuleFileName(nullptr))) {
    runtime::AbandonHandler = [](unsigned long error) { Application->Abandon(error); };
}

TError TApplication::Initialize() {
    if (handle_) return TError();
    if (TError failed = RegisterClassOnce("TApplication", &ObjectWindowProc<TApplication>, nullptr, true)) return failed;
    int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
    handle_ = CreateWindowExA(0, "TApplication", title_.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0,
                              nullptr, nullptr, GetModuleHandleA(nullptr), this);
    if (!handle_) return EOSError("Cannot create the application window", GetLastError());
    return TError();
}

// The process ends after this: its windows go with it, and no message reaches any of them.
// Taking them down one by one first would cost more than the rest of the shutdown together
// (under Wine, some 20 ms of display traffic), for nothing anyone could see.
TApplication::~TApplication() {
    shuttingDown_ = true;
    DestroyForms();
    if (handle_) SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
}

void TApplication::DestroyForms() {
    mainForm_ = nullptr;
    forms_.clear();
}

TError TApplication::Run() {
    if (!handle_) return EOSError("Cannot create the application window");
    if (mainForm_) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        GetStartupInfoA(&startup);
        WORD show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
        if (show == SW_SHOWMINNOACTIVE) {
            ShowWindow(handle_, SW_SHOWMINNOACTIVE);  // the taskbar entry alone, until restored
        } else {
            if (show == SW_SHOWMAXIMIZED) mainForm_->WindowState = wsMaximized;
            mainFormShown_ = true;
            mainForm_->Show();
        }
    }
    MSG msg;
    // (A handler that paused may have taken the quit message already.)
    while (!terminated_ && GetMessageA(&msg, nullptr, 0, 0) > 0) HandleMessage(msg);
    terminated_ = true;
    // The shutdown: the process ends here, with exit code 0, and its windows and objects go with
    // it. No event of the program's is delivered on the way, and every object stays valid to the
    // end, so a message the platform still sends a window while it takes it down finds its owner.
    ExitProcess(0);
}

void TApplication::HandleMessage(MSG& msg) {
    bool handled = false;
    for (auto& form : forms_)
        if (form->Handle() && form->IsFormKeyMessage(msg)) handled = true;
    if (!handled) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;  // what is still queued is left to whoever goes on
            return;
        }
        HandleMessage(msg);
    }
}

bool TApplication::PauseAnswering(DWORD ms) {
    BeginWork();
    const ULONGLONG end = GetTickCount64() + ms;
    for (ULONGLONG now = GetTickCount64(); !CloseAsked() && now < end; now = GetTickCount64()) {
        ProcessMessages();
        if (CloseAsked()) break;
        // Until a message arrives or the time is up; where the platform refuses the wait, a
        // short sleep keeps the loop from spinning.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT) == WAIT_FAILED)
            Sleep(10);
    }
    EndWork();
    return !CloseAsked();
}

void TApplication::ReleaseForm(TForm* form) {
    if (form == mainForm_) {
        mainForm_ = nullptr;
        mainFormShown_ = false;
        terminated_ = false;
    }
    for (auto it = forms_.begin(); it != forms_.end(); ++it) {
        if (it->get() == form) {
            forms_.erase(it);
            break;
        }
    }
}

bool TApplication::RunHandler(FunctionRef<TError> handler) {
    if (TError failed = handler()) {
        if (!IsAbort(failed)) ShowException(failed);
        return false;
    }
    return true;
}

bool TApplication::Deliver(FunctionRef<TError> handler) {
    const bool done = RunHandler(handler);
    // The close asked while the handler worked: now that nothing of its work is held open.
    if (closeAsked_ && working_ == 0 && closing_ == 0) {
        closeAsked_ = false;
        if (mainForm_ && !terminated_) mainForm_->Close();
    }
    return done;
}

bool TApplication::DeliverClose(TForm* form, FunctionRef<TError> handler) {
    if (form != mainForm_) return RunHandler(handler);
    closeAsked_ = false;  // a close kept for later is this one
    ++closing_;
    runtime::TReserveOpen reserve;
    const bool done = RunHandler(handler);
    // The clearing ran to its end on the reserve: the shortage now ends the program, and the
    // close, still counted as running, is not run a second time.
    if (runtime::MemoryRanOut()) runtime::Abandon(ERROR_NOT_ENOUGH_MEMORY);
    --closing_;
    return done;
}

void TApplication::ShowException(const TError& e) {
    std::string text = WithFullStop(e.Message());
    TaskWindowsDisabled disabled(nullptr);
    MessageBoxA(handle_, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

int TApplication::ShowApplicationError(const TError& e) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(e.Address()), &module);
    std::string moduleName = ModuleFileName(module);
    moduleName = moduleName.substr(moduleName.find_last_of("\\/") + 1);
    // The code address in upper-case hex, all digits of a pointer.
    char address[2 * sizeof(void*) + 1];
    auto value = reinterpret_cast<std::uintptr_t>(e.Address());
    for (int i = 2 * sizeof(void*) - 1; i >= 0; --i, value >>= 4) address[i] = "0123456789ABCDEF"[value & 15];
    address[2 * sizeof(void*)] = '\0';
    std::string message = e.Message();
    if (message.empty() || message.back() != '.') message += '.';
    std::string text = std::string("Exception ") + e.Kind() + " in module " + moduleName + " at " + address +
                       ".\n" + message;
    MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    return 1;
}

void TApplication::Abandon(unsigned long error) {
    // The system's text and the error report's full-stop rule, made in a buffer of its own rather
    // than through SysErrorMessage and WithFullStop: what ran out may be memory.
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text - 2, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    for (DWORD i = 0; i < n; ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    if (n > 0 && static_cast<unsigned char>(text[n - 1]) > '.') text[n++] = '.';
    text[n] = 0;
    // The system's text takes memory of its own: where it cannot be had, the box still says why.
    if (n == 0) {
        static const char memory[] = "Not enough memory to go on.", other[] = "The programme cannot go on.";
        const char* fixed = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? memory : other;
        for (n = 0; fixed[n]; ++n) text[n] = fixed[n];
        text[n] = 0;
    }
    if (mainForm_ && mainForm_->Handle()) EnableWindow(mainForm_->Handle(), FALSE);
    MessageBoxA(handle_, text, title_.c_str(), MB_OK | MB_ICONERROR);
    // What the close clears, as the close sequence clears it; not inside a close that is itself
    // running (it holds what it clears: the reserve was too small for it).
    if (mainForm_ && mainForm_->OnClose && closing_ == 0) {
        ++closing_;
        TCloseAction action = caHide;
        // Its own failure cannot be shown: the one box of this end has been shown, and the end
        // is the same whatever the close answers.
        (void)mainForm_->OnClose(mainForm_, action);
    }
    ExitProcess(1);
}

UINT TApplication::BringForwardMessage() {
    static const UINT message = RegisterWindowMessageA("TApplication.BringForward");
    return message;
}

// Another start asked for this one: the window comes back when minimized and to the front, or,
// where the platform refuses the foreground, flashes on the taskbar.
void TApplication::BringForward() {
    if (!mainForm_ || !mainFormShown_ || !IsWindowVisible(handle_)) return;
    if (IsIconic(handle_)) Restore();
    HWND form = mainForm_->Handle();
    if (!SetForegroundWindow(form) || GetForegroundWindow() != form) {
        FLASHWINFO flash = {sizeof flash, handle_, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&flash);
    }
}

void TApplication::ShowTaskbarEntry() {
    if (handle_ && !IsWindowVisible(handle_)) ShowWindow(handle_, SW_SHOWNOACTIVATE);
}

void TApplication::HideAll() {
    for (auto& form : forms_)
        if (form->Handle()) ShowWindow(form->Handle(), SW_HIDE);
    if (handle_) ShowWindow(handle_, SW_HIDE);
}

void TApplication::Minimize() {
    ShowOwnedPopups(handle_, FALSE);
    ShowWindow(handle_, SW_MINIMIZE);
}

void TApplication::Restore() {
    ShowWindow(handle_, SW_RESTORE);
    if (mainForm_ && !mainFormShown_) {
        mainFormShown_ = true;
        mainForm_->Show();
    } else {
        ShowOwnedPopups(handle_, TRUE);
        if (mainForm_) SetActiveWindow(mainForm_->Handle());
    }
}

LRESULT TApplication::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SYSCOMMAND:
        switch (wp & 0xFFF0) {
        case SC_MINIMIZE: Minimize(); return 0;
        case SC_RESTORE: Restore(); return 0;
        case SC_CLOSE: if (mainForm_) mainForm_->Close(); return 0;
        }
        break;
    case WM_CLOSE:
        if (mainForm_) mainForm_->Close();
        return 0;
    case WM_SETFOCUS:
        if (mainForm_ && IsWindowVisible(mainForm_->Handle()) && IsWindowEnabled(mainForm_->Handle()))
            SetActiveWindow(mainForm_->Handle());
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wp) ExitProcess(0);  // the session ends now: no close sequence
        return 0;
    }
    if (const UINT bringForward = BringForwardMessage(); bringForward && msg == bringForward) {  // 0: none was given
        BringForward();
        return 0;
    }
    return DefWindowProcA(handle_, msg, wp, lp);
}

// TaskWindowsDisabled

TaskWindowsDisabled::TaskWindowsDisabled(HWND except) : except_(except), active_(GetActiveWindow()) {
    // Where the platform cannot list them, the windows that take input are the main form's.
    if (!EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(this)) && Application->MainForm())
        Collect(Application->MainForm()->Handle(), reinterpret_cast<LPARAM>(this));
}

BOOL CALLBACK TaskWindowsDisabled::Collect(HWND hwnd, LPARAM param) {
    auto self = reinterpret_cast<TaskWindowsDisabled*>(param);
    if (hwnd != self->except_ && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        self->disabled_.push_back(hwnd);
    }
    return TRUE;
}

TaskWindowsDisabled::~TaskWindowsDisabled() {
    for (HWND hwnd : disabled_)
        if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
    if (active_ && IsWindow(active_)) SetActiveWindow(active_);
}

}  // namespace forms

