// The form's window: its class, its making with its controls, its messages, showing and closing.
#include "forms/Forms.h"

#include <algorithm>

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4  // Windows 10, 1703 on
#endif

namespace forms {

using base::PaintDc;
using base::SavedDc;
using base::UniqueIcon;

namespace {

HICON ApplicationIcon() { return LoadIconA(GetModuleHandleA(nullptr), "MAINICON"); }

// The caption's small version of the application icon, made once for every window class that
// shows it. A class registered without one gets its own copy, re-read from the resource and
// scaled, for each class (over a millisecond each under Wine).
UniqueIcon applicationSmallIcon;

HICON ApplicationSmallIcon() {
    if (!applicationSmallIcon)
        applicationSmallIcon.Reset(static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON,
                                                                 GetSystemMetrics(SM_CXSMICON),
                                                                 GetSystemMetrics(SM_CYSMICON), 0)));
    return applicationSmallIcon.Get();
}

}  // namespace

TError RegisterClassOnce(const char* name, WNDPROC proc, HBRUSH background, bool withIcon) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (GetClassInfoExA(instance, name, &wc)) return TError();
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = withIcon ? ApplicationIcon() : nullptr;
    wc.hIconSm = withIcon ? ApplicationSmallIcon() : nullptr;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    if (!RegisterClassExA(&wc)) return EOSError(std::string("Cannot register the window class ") + name, GetLastError());
    return TError();
}

// TForm

TForm::TForm(TApplication* owner, const char* className) : owner_(owner), className_(className) {}

TForm::~TForm() {
    controls_.clear();
    if (handle_) {
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
        if (!owner_->ShuttingDown()) DestroyWindow(handle_);
    }
}

TError TForm::CreateWindowAndControls() {
    if (TError failed = RegisterClassOnce(className_, &ObjectWindowProc<TForm>, nullptr, true)) return failed;
    RECT r{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectForDpi(r, kStyle, kExStyle, dpi_);
    handle_ = CreateWindowExA(kExStyle, className_, Caption.c_str(), kStyle, FormLeft, FormTop, r.right - r.left,
                              r.bottom - r.top, owner_->Handle(), nullptr, GetModuleHandleA(nullptr), this);
    if (!handle_) return EOSError(std::string("Cannot create the window ") + className_, GetLastError());
    for (auto& c : controls_) {
        if (auto w = As<TWinControl>(c.get())) {
            if (TError failed = w->CreateHandle(font_.Get())) return failed;
        }
        c->Loaded();
    }
    BOOL screenReader = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENREADER, 0, &screenReader, 0) && screenReader) MakeAccessibleWindows();
    return TError();
}

// Each window costs about a millisecond to make under Wine: they are made when the first
// accessibility client asks the window about itself, or at once where a screen reader says it runs.
// No client can reach them before: it first asks the form for its own object. Until then the form
// draws the labels and pictures on its surface, exactly as their windows do.
void TForm::MakeAccessibleWindows() {
    if (accessibleWindows_ || !handle_) return;
    accessibleWindows_ = true;
    // Out of window resources, a control stays without one: the form goes on drawing it itself,
    // and a screen reader finds it through the form's own object.
    for (auto& c : controls_)
        if (auto g = As<TGraphicControl>(c.get())) (void)g->CreateHandle();
    ArrangeReadingOrder();
}

void TForm::ArrangeReadingOrder() {
    std::vector<TControl*> order;
    for (auto& c : controls_)
        if (c->Handle()) order.push_back(c.get());
    // By top, then into rows, each row by left (insertion sorts, which keep equal ones in order).
    auto sortBy = [](std::vector<TControl*>::iterator from, std::vector<TControl*>::iterator to, auto key) {
        for (auto i = from; i != to; ++i)
            for (auto j = i; j != from && key(*j) < key(*(j - 1)); --j) std::swap(*j, *(j - 1));
    };
    sortBy(order.begin(), order.end(), [](TControl* c) { return c->Top; });
    for (auto row = order.begin(); row != order.end();) {
        int bottom = (*row)->Top + (*row)->Height;
        auto end = row + 1;
        for (; end != order.end() && (*end)->Top < bottom; ++end) bottom = std::max(bottom, (*end)->Top + (*end)->Height);
        sortBy(row, end, [](TControl* c) { return c->Left; });
        row = end;
    }
    for (TControl* c : order)
        SetWindowPos(c->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(handle_, &r);
        FillSolid(reinterpret_cast<HDC>(wp), r, Color.ToRgb());
        return 1;
    }
    case WM_SETCURSOR:
        // Over a window whose program waits, answering all the while: the pointer says so.
        if (owner_->Working() && LOWORD(lp) == HTCLIENT) {
            SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_APPSTARTING)));
            return TRUE;
        }
        return DefWindowProcA(handle_, msg, wp, lp);
    case WM_GETOBJECT:
        MakeAccessibleWindows();
        return DefWindowProcA(handle_, msg, wp, lp);
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
        return 0;
    case WM_GETDPISCALEDSIZE:
        *reinterpret_cast<SIZE*>(lp) = OuterSize(static_cast<int>(LOWORD(wp)));
        return TRUE;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        // A colour scheme chosen while the window is open (high contrast on or off).
        RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return DefWindowProcA(handle_, msg, wp, lp);
    case WM_PAINT:
        Paint();
        return 0;
    case WM_COMMAND:
        if (lp) {
            if (TWinControl* control = TWinControl::FromHandle(reinterpret_cast<HWND>(lp)))
                control->Notify(HIWORD(wp));
        }
        return 0;
    case WM_CLOSE:
        Close();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) Activated(true);
        return 0;
    case WM_SETFOCUS:
        savedFocus_ = handle_;
        return 0;
    case WM_PARENTNOTIFY:
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wp) ExitProcess(0);
        return 0;
    default:
        return DefWindowProcA(handle_, msg, wp, lp);
    }
}

void TForm::Paint() {
    PaintDc paint(handle_);
    if (!paint.Get()) return;  // refused: the window stays invalid, and the next paint draws it
    for (auto& c : controls_) {
        auto graphic = As<TGraphicControl>(c.get());
        if (!graphic || graphic->Handle()) continue;
        SavedDc saved(paint.Get());
        RECT r = graphic->BoundsRect();
        IntersectClipRect(paint.Get(), r.left, r.top, r.right, r.bottom);
        graphic->Paint(paint.Get());
    }
}

void TForm::Activated(bool active) {
    if (!active) return;
    TWinControl* saved = TWinControl::FromHandle(savedFocus_);
    if (saved && saved->CanFocus()) {
        SetFocus(saved->Handle());
    } else if (savedFocus_ == handle_) {
        SetFocus(handle_);
    } else if (TWinControl* first = NextInTabOrder(nullptr, true)) {
        SetFocus(first->Handle());
    } else {
        SetFocus(handle_);
    }
}

void TForm::Show() {
    visible_ = true;
    if (owner_->MainForm() == this) owner_->ShowTaskbarEntry();
    owner_->Deliver([&] { return OnShow ? OnShow(this) : TError(); });
    ShowWindow(handle_, WindowState == wsMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void TForm::Close() {
    if (owner_->MainForm() == this) {
        // Asked again while the close runs (its waits answer messages): that close goes on.
        if (owner_->Closing()) return;
        // Asked while a handler works with the windows answering: it runs once that handler
        // returns.
        if (owner_->Working()) {
            owner_->KeepClose();
            return;
        }
    }
    TCloseAction action = caHide;  // nothing can refuse: no close query
    if (!owner_->DeliverClose(this, [&] { return OnClose ? OnClose(this, action) : TError(); })) return;
    if (action == caNone) return;
    if (owner_->MainForm() == this) {
        owner_->Terminate();
    } else {
        visible_ = false;
        ShowWindow(handle_, SW_HIDE);
    }
}

}  // namespace forms
