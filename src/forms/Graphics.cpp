// Colours, fonts and the screen's measures.
#include "forms/Graphics.h"

#include "forms/SysUtils.h"
#include "safety/LibrarySearch.h"

namespace forms {

using base::SelectedObject;
using base::UniqueFont;
using base::UniqueMemoryDc;
using safety::LibraryFunction;

namespace {
// Gives the forms their colour tests, fonts, solid fills and density figures. The density and
// window frame functions prefer user32's per-monitor calls, looked up by name once and kept in
// statics, and fall back to the system-wide ones where these are absent or fail. The fallback
// density is read from the measuring context kept here.
UniqueMemoryDc measuringDc;
}

HDC MeasuringDc() {
    // The context stays owned here, so callers must not delete it.
    if (!measuringDc) measuringDc.Reset(CreateCompatibleDC(nullptr));
    return measuringDc.Get();
}

void FillSolid(HDC dc, const RECT& r, COLORREF color) {
    COLORREF old = SetBkColor(dc, color);
    // With no text to draw, ETO_OPAQUE just fills r with the background colour, so no brush has to
    // be made and freed.
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

bool HighContrastOn() {
    HIGHCONTRASTA contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

namespace {

// Relative luminance, with the screen's gamma taken as 2.
float Luminance(COLORREF c) {
    // Squaring stands in for the gamma curve: 128 becomes about 0.25, 255 becomes 1.
    auto linear = [](BYTE v) { return float(v) * float(v) / (255.0f * 255.0f); };
    return 0.2126f * linear(GetRValue(c)) + 0.7152f * linear(GetGValue(c)) + 0.0722f * linear(GetBValue(c));
}

// The platform's per-monitor functions, where it has them (Windows 10, 1607 on).
template <class F>
F User32Function(const char* name) {
    return LibraryFunction<F>(GetModuleHandleA("user32.dll"), name);
}

}  // namespace

bool Legible(COLORREF text, COLORREF background) {
    float a = Luminance(text) + 0.05f, b = Luminance(background) + 0.05f;
    // The lighter colour goes on top, so the order of arguments does not matter. Black on white
    // gives 1.05 / 0.05 = 21; mid grey (128) on white gives 1.05 / 0.30, about 3.5, and fails.
    return (a > b ? a / b : b / a) >= 4.5f;
}

int DpiOfWindow(HWND hwnd) {
    static const auto getDpiForWindow = User32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    if (getDpiForWindow && hwnd) {
        // Zero is the call's failure value, so it falls through to the system's density.
        if (UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
    }
    return GetDeviceCaps(MeasuringDc(), LOGPIXELSY);
}

void AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, int dpi) {
    static const auto adjustForDpi =
        User32Function<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    // The fallback ignores dpi and uses the system's frame sizes.
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

// Names are case-sensitive, and color is left untouched when none matches.
bool ColorFromName(const std::string& name, TColor& color) {
    static const struct { const char* name; bool system; COLORREF value; } kColors[] = {
        {"clBtnFace", true, COLOR_BTNFACE},     {"clWindow", true, COLOR_WINDOW},
        {"clWindowText", true, COLOR_WINDOWTEXT}, {"clBtnShadow", true, COLOR_BTNSHADOW},
        {"clBtnHighlight", true, COLOR_BTNHIGHLIGHT}, {"clBlack", false, RGB(0, 0, 0)},
        {"clWhite", false, RGB(255, 255, 255)}, {"clGray", false, RGB(128, 128, 128)},
        {"clSilver", false, RGB(192, 192, 192)},
    };
    for (const auto& c : kColors) {
        if (name == c.name) {
            color = TColor{c.system, c.value};
            return true;
        }
    }
    return false;
}

// Color is not part of a GDI font; drawing code has to set it on the device context.
UniqueFont TFont::Create() const {
    return UniqueFont(CreateFontA(Height, 0, 0, 0, Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                  static_cast<BYTE>(Charset), OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, Name.c_str()));
}

}  // namespace forms
