// The controls of a form: buttons, labels, pictures, bevels and the text box, and their properties.
#include "forms/Controls.h"

#include "forms/Forms.h"

namespace forms {

using base::SavedDc;
using base::SelectedObject;

void SetFontProperty(TFont& font, const std::string& name, const TDefValue& v) {
    if (name == "Font.Name") {
        font.Name = AsText(v);
    } else if (name == "Font.Height") {
        font.Height = AsInt(v);
    } else if (name == "Font.Charset") {
        if (AsIdent(v) != "DEFAULT_CHARSET") DefinitionError(v.line, "unknown charset " + v.text);
        font.Charset = DEFAULT_CHARSET;
    } else if (name == "Font.Color") {
        if (!ColorFromName(AsIdent(v), font.Color)) DefinitionError(v.line, "unknown colour " + v.text);
    } else if (name == "Font.Style") {
        if (v.kind != TDefValue::Set) DefinitionError(v.line, "expected a set of styles");
        // The set replaces the earlier style, so an empty set turns bold off.
        font.Bold = false;
        for (const auto& style : v.items) {
            if (style != "fsBold") DefinitionError(v.line, "unknown font style " + style);
            font.Bold = true;
        }
    } else {
        DefinitionError(v.line, "unknown property " + name);
    }
}

// TControl

bool TControl::SetProperty(const std::string& name, const TDefValue& v) {
    // False means that the name is not known here. Derived controls try their own names first and
    // pass the rest up, so this is the last stop of the chain.
    if (name == "Left") Left = AsInt(v);
    else if (name == "Top") Top = AsInt(v);
    else if (name == "Width") Width = AsInt(v);
    else if (name == "Height") Height = AsInt(v);
    else if (name == "AccessibleName") AccessibleName = AsText(v);
    else return false;
    return true;
}

bool TControl::SetEvent(const std::string&, TNotifyEvent) { return false; }

// Scaling starts from this kept rectangle every time, so the rounding of one scaling is not
// carried into the next.
void TControl::KeepDesign() { design_ = BoundsRect(); }

void TControl::ScaleFromDesign(int m, int d) {
    Left = MulDiv(design_.left, m, d);
    Top = MulDiv(design_.top, m, d);
    // The edges are scaled and the size is taken from their difference, so controls that touch
    // still touch afterwards. At 3/2, Left 3 and Width 5 give a right edge of 8, which becomes 12,
    // and a left edge of 5 (4.5 rounded up), so Width is 7; scaling the width alone would give 8.
    Width = MulDiv(design_.right, m, d) - Left;
    Height = MulDiv(design_.bottom, m, d) - Top;
}

TControl::~TControl() {
    // The window may outlive this object (until its form's window goes): give it back its own
    // window procedure.
    if (handle_ && defaultProc_) {
        // The procedure goes back first: SubclassProc uses the user data without a null check, so
        // it must no longer be installed when that is cleared.
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(defaultProc_));
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    }
}

TControl* TControl::FromHandle(HWND hwnd) {
    // The user data is read as a control only where SubclassProc is installed; in another window
    // the same slot may hold anything.
    if (!hwnd || GetWindowLongPtrA(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&SubclassProc)) return nullptr;
    return reinterpret_cast<TControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// Needs the form's window to exist already, as it becomes the parent. The current bounds are used,
// so any scaling done before this needs no later move.
TError TControl::CreateWindowFor(const char* className, const char* text, DWORD style, DWORD exStyle) {
    handle_ = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, Left, Top,
                              Width, Height, form_->Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!handle_) return EOSError("Cannot create the control " + Name, GetLastError());
    // The pointer must be in place before SubclassProc is installed, since the first message that
    // arrives there dereferences it.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    defaultProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    return TError();
}

LRESULT CALLBACK TControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto self = reinterpret_cast<TControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (runtime::Ending()) return self->CallDefault(msg, wp, lp);  // as the form's windows: see ObjectWindowProc
    // The form hears of the new focus before the control itself handles the message.
    if (msg == WM_SETFOCUS) self->form_->FocusEntered(hwnd);
    return self->WndProc(msg, wp, lp);
}

LRESULT TControl::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETOBJECT) {
        // An answer of 0 means that the request was not served here, so it goes on to the window's
        // original procedure.
        if (LRESULT answer = AnswerAccessibleObject(handle_, wp, lp, Role(), SpokenName())) return answer;
    }
    return CallDefault(msg, wp, lp);
}

LRESULT TControl::CallDefault(UINT msg, WPARAM wp, LPARAM lp) {
    return CallWindowProcA(defaultProc_, handle_, msg, wp, lp);
}

void TControl::Rescaled() {
    if (handle_) SetWindowPos(handle_, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// TGraphicControl

TError TGraphicControl::CreateHandle() {
    if (!HasWindow()) return TError();
    // SpokenName has the accelerator marks already removed, and SS_NOPREFIX keeps the control from
    // reading a remaining ampersand as another one. The text is not what appears on screen:
    // WndProc takes over WM_PAINT.
    return CreateWindowFor("STATIC", SpokenName().c_str(), SS_LEFT | SS_NOPREFIX, 0);
}

void TGraphicControl::Rescaled() {
    TControl::Rescaled();
    // No erase is asked for, because PaintWindow fills the whole rectangle itself.
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

// The window shows what Paint draws in the form's coordinates, on the form's colour.
void TGraphicControl::PaintWindow(HDC dc) {
    SavedDc saved(dc);
    // Shifts the origin so that Paint can use form coordinates in the control's own window: with
    // Left 40 and Top 20, the form's point (40, 20) lands on the window's pixel (0, 0).
    SetViewportOrgEx(dc, -Left, -Top, nullptr);
    RECT r = BoundsRect();
    FillSolid(dc, r, form_->Color.ToRgb());
    Paint(dc);
}

LRESULT TGraphicControl::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        base::PaintDc paint(Handle());
        PaintWindow(paint.Get());
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintWindow(reinterpret_cast<HDC>(wp));
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased; the fill in PaintWindow covers it, and a separate erase
        // would only add flicker.
        return 1;
    default:
        return TControl::WndProc(msg, wp, lp);
    }
}

// TLabel

bool TLabel::SetProperty(const std::string& name, const TDefValue& v) {
    // Every name that begins with "Font." ends in SetFontProperty, which reports an unknown one
    // itself instead of passing it up to the base class.
    if (name == "Caption") Caption = AsText(v);
    else if (name == "AutoSize") AutoSize = AsBool(v);
    else if (name == "ShowAccelChar") ShowAccelChar = AsBool(v);
    else if (name == "ParentFont") ParentFont = AsBool(v);
    else if (name.rfind("Font.", 0) == 0) SetFontProperty(Font, name, v);
    else return TGraphicControl::SetProperty(name, v);
    return true;
}

void TLabel::KeepDesign() {
    TGraphicControl::KeepDesign();
    designFontHeight_ = Font.Height;
}

void TLabel::ScaleFromDesign(int m, int d) {
    TGraphicControl::ScaleFromDesign(m, d);
    // A label with ParentFont draws with the form's font, so its own height is left alone.
    if (!ParentFont) Font.Height = MulDiv(designFontHeight_, m, d);
}

std::string TLabel::SpokenName() const {
    if (!ShowAccelChar) return Caption;
    std::string shown;
    for (std::size_t i = 0; i < Caption.size(); ++i) {
        // A mark is dropped and the character after it kept: "S&ave" gives "Save" and "A && B"
        // gives "A & B". An ampersand at the very end has nothing to mark and stays.
        if (Caption[i] == '&' && i + 1 < Caption.size()) ++i;
        shown += Caption[i];
    }
    return shown;
}

// A colour of the label's own gives way to the system's text colour in a high-contrast scheme,
// and wherever it could not be read on the form's colour (a scheme that makes the form dark).
COLORREF TLabel::TextColor() const {
    const TColor& color = EffectiveFont().Color;
    // System colours are used as they are, since they follow the scheme already.
    if (!color.system && (HighContrastOn() || !Legible(color.ToRgb(), form_->Color.ToRgb())))
        return GetSysColor(COLOR_WINDOWTEXT);
    return color.ToRgb();
}

const TFont& TLabel::EffectiveFont() const { return ParentFont ? form_->Font : Font; }

// Shared by AdjustBounds and Paint, so that the text is measured under the same rules it is drawn
// with.
UINT TLabel::TextFlags() const { return DT_LEFT | DT_EXPANDTABS | (ShowAccelChar ? 0 : DT_NOPREFIX); }

void TLabel::Loaded() {
    // The font has to be made before AdjustBounds, which measures with it.
    if (!ParentFont) font_ = form_->MakeFont(Font);
    if (AutoSize) AdjustBounds();
}

void TLabel::Rescaled() {
    // Remakes the font at the scaled height and remeasures before the base class moves the window,
    // so the window gets the final size.
    Loaded();
    TGraphicControl::Rescaled();
}

void TLabel::AdjustBounds() {
    const HDC dc = MeasuringDc();
    SelectedObject font(dc, ParentFont ? form_->FontHandle() : font_.Get());
    // Measuring starts from an empty rectangle at the origin, so right and bottom come back as
    // width and height. A space stands in for an empty caption, which keeps the label one line
    // high.
    RECT r{0, 0, 0, 0};
    // A text that cannot be measured keeps the size written for it, rather than none.
    if (!DrawTextA(dc, Caption.empty() ? " " : Caption.c_str(), -1, &r, TextFlags() | DT_CALCRECT)) return;
    Width = r.right;
    Height = r.bottom;
}

void TLabel::Paint(HDC dc) {
    RECT r = BoundsRect();
    FillSolid(dc, r, form_->Color.ToRgb());
    SelectedObject font(dc, ParentFont ? form_->FontHandle() : font_.Get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TextColor());
    DrawTextA(dc, Caption.c_str(), -1, &r, TextFlags());
}

// TImage

bool TImage::SetProperty(const std::string& name, const TDefValue& v) {
    if (name == "Picture") {
        if (!Picture.LoadFromResource(AsText(v)))
            DefinitionError(v.line, WithReason("no bitmap or icon picture named '" + v.text + "' in the image",
                                               GetLastError(), v.text));
    } else if (name == "Picture.At300") {
        if (!Picture.LoadLargeFromResource(AsText(v)))
            DefinitionError(v.line, WithReason("no bitmap named '" + v.text + "' three times the picture's size in the image",
                                               GetLastError(), v.text));
    } else if (name == "Transparent") {
        Transparent = AsBool(v);
    } else {
        return TGraphicControl::SetProperty(name, v);
    }
    return true;
}

// The size drawn comes from the picture and the form's scale; Width and Height are not passed on.
void TImage::Paint(HDC dc) { Picture.Draw(dc, Left, Top, Transparent, form_->ScaleMultiplier(), form_->ScaleDivisor()); }

// TBevel

bool TBevel::SetProperty(const std::string& name, const TDefValue& v) {
    // Paint draws just this one shape and style, so there is nothing to store. Another value falls
    // through to the base class, which does not know the name and answers false.
    if (name == "Shape" && AsIdent(v) == "bsBox") return true;
    if (name == "Style" && AsIdent(v) == "bsLowered") return true;
    return TGraphicControl::SetProperty(name, v);
}

void TBevel::Paint(HDC dc) {
    HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW), highlight = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
    RECT r = BoundsRect();
    // FillRect leaves out the right and bottom edges, so each strip is one pixel thick. In a 10 by
    // 10 box at the origin, top covers x 0 to 8 and left covers y 0 to 8; the corners at 9 belong
    // to the highlight strips.
    RECT top{r.left, r.top, r.right - 1, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom - 1};
    RECT bottom{r.left, r.bottom - 1, r.right, r.bottom}, right{r.right - 1, r.top, r.right, r.bottom};
    FillRect(dc, &top, shadow);
    FillRect(dc, &left, shadow);
    FillRect(dc, &bottom, highlight);
    FillRect(dc, &right, highlight);
}

// TWinControl

bool TWinControl::SetProperty(const std::string& name, const TDefValue& v) {
    // Enabled is stored directly, without SetEnabled, as the definition is read; CreateChild turns
    // it into WS_DISABLED when the window is made.
    if (name == "TabOrder") TabOrder = AsInt(v);
    else if (name == "TabStop") TabStop = AsBool(v);
    else if (name == "Enabled") enabled_ = AsBool(v);
    else return TControl::SetProperty(name, v);
    return true;
}

TWinControl* TWinControl::FromHandle(HWND hwnd) { return As<TWinControl>(TControl::FromHandle(hwnd)); }

TError TWinControl::CreateChild(const char* className, const char* text, DWORD style, DWORD exStyle, HFONT font) {
    if (TError failed = CreateWindowFor(className, text, style | (TabStop ? WS_TABSTOP : 0) | (enabled_ ? 0 : WS_DISABLED), exStyle))
        return failed;
    // The window only borrows the font: whoever owns it must keep it alive as long as the control
    // uses it.
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return TError();
}

void TWinControl::Rescaled() {
    // The form must have its rescaled font ready before this call, because the handle is fetched
    // here.
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(form_->FontHandle()), TRUE);
    TControl::Rescaled();
}

// IsWindowVisible also looks at the parents, so a control on a hidden form cannot take the focus.
bool TWinControl::CanFocus() const { return Handle() && enabled_ && IsWindowVisible(Handle()); }

void TWinControl::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    if (!Handle()) return;
    // The form is told while the window is still enabled but enabled_ is already false, so
    // CanFocus refuses this control if the form looks for another place for the focus.
    if (!value) form_->ControlDisabling(this);
    EnableWindow(Handle(), value);
}

// TButton

bool TButton::SetProperty(const std::string& name, const TDefValue& v) {
    if (name == "Caption") Caption = AsText(v);
    else if (name == "Cancel") Cancel = AsBool(v);
    else if (name == "Default") Default = AsBool(v);
    else return TWinControl::SetProperty(name, v);
    return true;
}

bool TButton::SetEvent(const std::string& name, TNotifyEvent handler) {
    if (name != "OnClick") return false;
    OnClick = std::move(handler);
    return true;
}

TError TButton::CreateHandle(HFONT font) {
    return CreateChild("BUTTON", Caption.c_str(), Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 0, font);
}

void TButton::Notify(WORD code) {
    if (code == BN_CLICKED) Click();
}

void TButton::Click() {
    if (!Enabled()) return;
    // The lambda is only borrowed by Deliver, which is enough because the handler runs before
    // Deliver returns. A failure it answers is shown there and does not come back here.
    if (OnClick) Application->Deliver([&] { return OnClick(this); });
}

char TButton::Accelerator() const {
    for (std::size_t i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != '&') continue;
        if (Caption[i + 1] == '&') {
            // Skips both halves of a doubled ampersand, so its second half is not taken for a
            // mark: "Save && E&xit" gives 'X'. Without a mark, or with one only at the end, the
            // answer is 0.
            ++i;
            continue;
        }
        return AnsiUpperChar(Caption[i + 1]);
    }
    return 0;
}

LRESULT TButton::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    // The focused button is drawn as the default button; no other button is.
    if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) {
        // The button handles the focus change first, and the style is set on top of that.
        // BM_SETSTYLE goes straight to the original procedure, without passing through this method
        // again.
        LRESULT result = CallDefault(msg, wp, lp);
        bool focused = msg == WM_SETFOCUS;
        // A button with Default set keeps the default style when the focus leaves it.
        CallDefault(BM_SETSTYLE, focused || Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        return result;
    }
    return TWinControl::WndProc(msg, wp, lp);
}

// TMemo

bool TMemo::SetProperty(const std::string& name, const TDefValue& v) {
    if (name == "Lines.Strings") {
        if (v.kind != TDefValue::List) DefinitionError(v.line, "expected a list of quoted lines");
        Lines = v.items;
    } else if (name == "ScrollBars") {
        const std::string& bars = AsIdent(v);
        if (bars != "ssVertical" && bars != "ssNone") DefinitionError(v.line, "unsupported scroll bars " + bars);
        VerticalScrollBar = bars == "ssVertical";
    } else if (name == "WordWrap") {
        WordWrap = AsBool(v);
    } else if (name == "ReadOnly") {
        ReadOnly = AsBool(v);
    } else {
        return TWinControl::SetProperty(name, v);
    }
    return true;
}

std::string TMemo::Text() const {
    std::string text;
    // The edit control breaks lines at a carriage return and line feed pair. The last line gets
    // one too: "a" and "b" give "a\r\nb\r\n", and no lines give an empty text.
    for (const auto& line : Lines) text += line + "\r\n";
    return text;
}

TError TMemo::CreateHandle(HFONT font) {
    // A multiline edit control wraps its lines when ES_AUTOHSCROLL is absent, so word wrap is
    // expressed by leaving that style out.
    DWORD style = ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_LEFT | (WordWrap ? 0 : ES_AUTOHSCROLL) |
                  (VerticalScrollBar ? WS_VSCROLL : 0) | (ReadOnly ? ES_READONLY : 0);
    if (TError failed = CreateChild("EDIT", "", style, WS_EX_CLIENTEDGE, font)) return failed;
    // A text box without its text would show nothing to agree to.
    if (!SetWindowTextA(Handle(), Text().c_str())) return EOSError("Cannot set the text of " + Name, GetLastError());
    // Puts the caret at the start with nothing selected, then scrolls to it, so that the text
    // opens at its first line.
    SendMessageA(Handle(), EM_SETSEL, 0, 0);
    SendMessageA(Handle(), EM_SCROLLCARET, 0, 0);
    return TError();
}

}  // namespace forms
