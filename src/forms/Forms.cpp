#include "forms/Forms.h"

#include <algorithm>
#include <cstdint>

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4  // Windows 10, 1703 on
#endif

namespace forms {

using base::PaintDc;
using base::SavedDc;
using base::SelectedObject;
using base::UniqueFont;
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

bool KeyDown(int key) { return GetKeyState(key) < 0; }

std::string Upper(std::string s) {
    if (!s.empty()) CharUpperBuffA(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

std::unique_ptr<TControl> NewControl(const std::string& kind) {
    if (kind == "TButton") return std::make_unique<TButton>();
    if (kind == "TLabel") return std::make_unique<TLabel>();
    if (kind == "TImage") return std::make_unique<TImage>();
    if (kind == "TBevel") return std::make_unique<TBevel>();
    if (kind == "TMemo") return std::make_unique<TMemo>();
    return nullptr;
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

TError TForm::Create() {
    std::string resource = Upper(className_);
    DWORD size = 0;
    auto data = static_cast<const char*>(FindResourceData(resource.c_str(), MAKEINTRESOURCEA(10), &size));
    if (!data) return EResNotFound("Resource " + resource + " not found");
    return CreateFromDefinition(std::string(data, size));
}

TError TForm::CreateFromDefinition(const std::string& text) {
    TDefObject definition;
    if (TError failed = ParseFormDefinition(text, definition)) return failed;
    Load(definition);
    if (TError failed = TakeDefinitionFault()) return failed;
    ScaleTo(GetDeviceCaps(MeasuringDc(), LOGPIXELSY));
    if (TError failed = CreateWindowAndControls()) return failed;
    // A monitor of its own scale: the window is laid out again for it.
    if (int dpi = DpiOfWindow(handle_); dpi != dpi_) ApplyDpi(dpi, nullptr);
    owner_->Deliver([&] { return OnCreate ? OnCreate(this) : TError(); });
    return TError();
}

TNotifyEvent TForm::NotifyMethod(const TDefValue& v) const {
    const TNotifyEvent* method = FindMethod(notifyMethods_, AsIdent(v));
    if (method) return *method;
    DefinitionError(v.line, std::string(className_) + " has no method " + v.text);
    return TNotifyEvent();
}

bool TForm::SetFormProperty(const std::string& name, const TDefValue& v) {
    if (name == "Left") FormLeft = AsInt(v);
    else if (name == "Top") FormTop = AsInt(v);
    else if (name == "ClientWidth") ClientWidth = AsInt(v);
    else if (name == "ClientHeight") ClientHeight = AsInt(v);
    else if (name == "Caption") Caption = AsText(v);
    else if (name == "PixelsPerInch") PixelsPerInch = AsInt(v);
    else if (name == "TextHeight") TextHeight = AsInt(v);
    else if (name == "Scaled") Scaled = AsBool(v);
    else if (name.rfind("Font.", 0) == 0) SetFontProperty(Font, name, v);
    else if (name == "Color") { if (!ColorFromName(AsIdent(v), Color)) DefinitionError(v.line, "unknown colour " + v.text); }
    else if (name == "BorderStyle") { if (AsIdent(v) != "bsSingle") DefinitionError(v.line, "only bsSingle is supported"); }
    else if (name == "BorderIcons") {
        if (v.kind != TDefValue::Set || v.items != std::vector<std::string>{"biSystemMenu"})
            DefinitionError(v.line, "only [biSystemMenu] is supported");
    }
    else if (name == "Position") { if (AsIdent(v) != "poDesigned") DefinitionError(v.line, "only poDesigned is supported"); }
    else if (name == "Visible") { if (AsBool(v)) DefinitionError(v.line, "a form is created hidden"); }
    else if (name == "OnCreate") OnCreate = NotifyMethod(v);
    else if (name == "OnShow") OnShow = NotifyMethod(v);
    else if (name == "OnClose") {
        const TCloseEvent* method = FindMethod(closeMethods_, AsIdent(v));
        if (method) OnClose = *method;
        else DefinitionError(v.line, std::string(className_) + " has no close method " + v.text);
    } else return false;
    return true;
}

void TForm::Load(const TDefObject& def) {
    if (def.kind != className_) DefinitionError(def.line, "the form is a " + def.kind + ", expected " + className_);
    for (const auto& p : def.properties)
        if (!SetFormProperty(p.first, p.second)) DefinitionError(p.second.line, "unknown property " + p.first + " of the form");
    designFont_ = Font;
    designClientWidth_ = ClientWidth;
    designClientHeight_ = ClientHeight;
    for (const auto& child : def.children) LoadControl(child);
    for (const auto& c : controls_) c->KeepDesign();
    for (const auto& field : fields_) {
        bool bound = std::any_of(controls_.begin(), controls_.end(), [&](const auto& c) { return c->Name == field.name; });
        if (!bound) DefinitionError(def.line, std::string("no control named ") + field.name);
    }
    for (const auto& c : controls_)
        if (auto w = As<TWinControl>(c.get())) tabList_.push_back(w);
    // By tab order; controls of equal order keep their definition order. An insertion sort: a
    // form has a handful of controls, and the library's stable sort costs 2 KB of image.
    for (std::size_t i = 1; i < tabList_.size(); ++i)
        for (std::size_t j = i; j > 0 && unsigned(tabList_[j]->TabOrder) < unsigned(tabList_[j - 1]->TabOrder); --j)
            std::swap(tabList_[j], tabList_[j - 1]);
}

void TForm::LoadControl(const TDefObject& def) {
    std::unique_ptr<TControl> control = NewControl(def.kind);
    if (!control) return DefinitionError(def.line, "unknown control kind " + def.kind);
    if (!def.children.empty()) DefinitionError(def.children.front().line, "a " + def.kind + " cannot hold controls");
    for (const auto& c : controls_)
        if (c->Name == def.name) DefinitionError(def.line, "a second control named " + def.name);
    control->Name = def.name;
    control->form_ = this;
    for (const auto& p : def.properties) {
        bool known = p.first.rfind("On", 0) == 0 ? control->SetEvent(p.first, NotifyMethod(p.second))
                                                 : control->SetProperty(p.first, p.second);
        if (!known) DefinitionError(p.second.line, "unknown property " + p.first + " of " + def.kind);
    }
    for (const auto& field : fields_)
        if (def.name == field.name && !field.bind(control.get(), field.field))
            DefinitionError(def.line, "the field " + def.name + " does not hold a " + def.kind);
    controls_.push_back(std::move(control));
}

namespace {

const DWORD kFormStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
const DWORD kFormExStyle = WS_EX_WINDOWEDGE;

int ZeroHeight(HFONT font) {
    const HDC dc = MeasuringDc();
    SelectedObject selected(dc, font);
    SIZE zero{};
    GetTextExtentPoint32A(dc, "0", 1, &zero);
    return zero.cy;
}

}  // namespace

UniqueFont TForm::MakeFont(const TFont& font) const {
    UniqueFont made = font.Create();
    if (designFont_.Height >= 0 || font.Height >= 0) return made;
    char face[LF_FACESIZE] = "";
    TEXTMETRICA metrics{};
    {
        SelectedObject selected(MeasuringDc(), made.Get());
        GetTextFaceA(MeasuringDc(), sizeof face, face);
        GetTextMetricsA(MeasuringDc(), &metrics);
    }
    // The text height the named font would have: the definition's TextHeight for its window font,
    // other sizes in proportion.
    const int target = MulDiv(-font.Height, TextHeight, -designFont_.Height);
    TFont substitute = font;
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, face, -1, font.Name.c_str(), -1) == CSTR_EQUAL) {
        if (metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) return made;
        // A face of fixed sizes serves where it has one within a pixel of the size asked for; at
        // other sizes (a screen scaled by 175 % or more) the face's scalable successor takes its place.
        const int exact100 = MulDiv(-font.Height * 100, TextHeight, -designFont_.Height);
        const int height100 = ZeroHeight(made.Get()) * 100;
        if (height100 - exact100 < 100 && exact100 - height100 < 100) return made;
        substitute.Name = "Microsoft Sans Serif";
    }
    // The largest cell height whose text is no taller than the named font's would be.
    for (substitute.Height = target; substitute.Height > target / 2; --substitute.Height) {
        UniqueFont candidate = substitute.Create();
        if (ZeroHeight(candidate.Get()) <= target) return candidate;
    }
    return made;
}

TFont TForm::FontAt(int dpi) const {
    TFont font = designFont_;
    if (Scaled && dpi != PixelsPerInch) font.Height = MulDiv(designFont_.Height, dpi, PixelsPerInch);
    return font;
}

void TForm::ScaleAt(int dpi, int& m, int& d, UniqueFont* made) const {
    UniqueFont font = MakeFont(FontAt(dpi));
    m = d = 1;
    if (Scaled && dpi != PixelsPerInch) {
        int zero = ZeroHeight(font.Get());
        if (zero != TextHeight) {
            m = zero;
            d = TextHeight;
        }
    }
    if (made) *made = std::move(font);
}

void TForm::ScaleTo(int dpi) {
    dpi_ = dpi;
    Font = FontAt(dpi);
    ScaleAt(dpi, scaleM_, scaleD_, &font_);
    for (auto& c : controls_) c->ScaleFromDesign(scaleM_, scaleD_);
    ClientWidth = MulDiv(designClientWidth_, scaleM_, scaleD_);
    ClientHeight = MulDiv(designClientHeight_, scaleM_, scaleD_);
}

SIZE TForm::OuterSize(int dpi) const {
    int m, d;
    ScaleAt(dpi, m, d, nullptr);
    RECT r{0, 0, MulDiv(designClientWidth_, m, d), MulDiv(designClientHeight_, m, d)};
    AdjustWindowRectForDpi(r, kFormStyle, kFormExStyle, dpi);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void TForm::ApplyDpi(int dpi, const RECT* suggested) {
    ScaleTo(dpi);
    for (auto& c : controls_) c->Rescaled();
    SIZE size = OuterSize(dpi);
    RECT now{};
    GetWindowRect(handle_, &now);
    const RECT& at = suggested ? *suggested : now;
    SetWindowPos(handle_, nullptr, at.left, at.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the frame is not drawn at the new scale (the platform scales it for some windows and
    // not others), the client area is made right from the frame as it is.
    RECT client{};
    GetClientRect(handle_, &client);
    if (client.right != ClientWidth || client.bottom != ClientHeight)
        SetWindowPos(handle_, nullptr, 0, 0, size.cx + ClientWidth - client.right, size.cy + ClientHeight - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

TError TForm::CreateWindowAndControls() {
    if (TError failed = RegisterClassOnce(className_, &ObjectWindowProc<TForm>, nullptr, true)) return failed;
    RECT r{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectForDpi(r, kFormStyle, kFormExStyle, dpi_);
    handle_ = CreateWindowExA(kFormExStyle, className_, Caption.c_str(), kFormStyle, FormLeft, FormTop, r.right - r.left,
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

void TForm::ControlDisabling(TWinControl* control) {
    if (GetFocus() == control->Handle()) SetFocus(handle_);
    if (savedFocus_ == control->Handle()) savedFocus_ = handle_;
}

TWinControl* TForm::NextInTabOrder(HWND from, bool forward) const {
    const int n = static_cast<int>(tabList_.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (tabList_[i]->Handle() == from) start = i;
    if (start < 0) start = forward ? -1 : n;
    for (int step = 1; step <= n; ++step) {
        int i = ((start + (forward ? step : -step)) % n + n) % n;
        if (tabList_[i]->TabStop && tabList_[i]->CanFocus()) return tabList_[i];
    }
    return nullptr;
}

TButton* TForm::ButtonWithAccelerator(char key) const {
    char upper = AnsiUpperChar(key);
    for (auto& c : controls_) {
        auto button = As<TButton>(c.get());
        if (button && button->Accelerator() != 0 && button->Accelerator() == upper) return button;
    }
    return nullptr;
}

TButton* TForm::CancelButton() const {
    for (auto& c : controls_) {
        auto button = As<TButton>(c.get());
        if (button && button->Cancel) return button;
    }
    return nullptr;
}

bool TForm::IsFormKeyMessage(const MSG& msg) {
    if (msg.hwnd != handle_ && !IsChild(handle_, msg.hwnd)) return false;
    TWinControl* focused = TWinControl::FromHandle(msg.hwnd);
    auto button = As<TButton>(focused);
    bool inMemo = As<TMemo>(focused) != nullptr;
    bool onForm = msg.hwnd == handle_;
    switch (msg.message) {
    case WM_KEYDOWN: {
        bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL), alt = KeyDown(VK_MENU);
        switch (msg.wParam) {
        case VK_TAB:
            if (ctrl || alt) return false;
            if (TWinControl* next = NextInTabOrder(msg.hwnd, !shift)) SetFocus(next->Handle());
            return true;
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
            if (!button) return false;
            if (TWinControl* next = NextInTabOrder(msg.hwnd, msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN))
                SetFocus(next->Handle());
            return true;
        case VK_RETURN:
            if (button) button->Click();
            return button || onForm;
        case VK_ESCAPE:
            // The text box keeps Esc to itself; elsewhere a plain Esc presses the cancel button.
            if (!inMemo && !shift && !ctrl && !alt) {
                if (TButton* cancel = CancelButton()) cancel->Click();
            }
            return true;
        default:
            return false;
        }
    }
    case WM_CHAR:
        // A plain letter is an accelerator while a button or the form itself has focus.
        if (button || onForm) {
            if (TButton* target = ButtonWithAccelerator(static_cast<char>(msg.wParam))) {
                target->Click();
                return true;
            }
        }
        return false;
    case WM_SYSCHAR:
        if (TButton* target = ButtonWithAccelerator(static_cast<char>(msg.wParam))) {
            if (!target->Enabled()) return false;
            target->Click();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TForm::Show() {
    visible_ = true;
    if (owner_->MainForm() == this) owner_->ShowTaskbarEntry();
    owner_->Deliver([&] { return OnShow ? OnShow(this) : TError(); });
    ShowWindow(handle_, WindowState == wsMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void TForm::Close() {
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
