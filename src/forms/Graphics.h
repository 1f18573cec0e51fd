// Colours, fonts and the screen's measures.
#pragma once
#include <windows.h>

#include <string>

#include "base/Handles.h"

namespace forms {

// A colour: an RGB value, or one of the system's colours.
struct TColor {
    static TColor Rgb(COLORREF rgb) { return TColor{false, rgb}; }
    static TColor System(int index) { return TColor{true, static_cast<COLORREF>(index)}; }
    COLORREF ToRgb() const { return system ? GetSysColor(static_cast<int>(value)) : value; }
    bool system;
    COLORREF value;
};

// Parses clBtnFace, clWindowText, clBlack, ...; false for an unknown name.
bool ColorFromName(const std::string& name, TColor& color);

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels
    bool Bold = false;
    int Charset = DEFAULT_CHARSET;
    TColor Color = TColor::System(COLOR_WINDOWTEXT);

    base::UniqueFont Create() const;
};

// Fills a rectangle with a plain colour.
void FillSolid(HDC dc, const RECT& r, COLORREF color);
// Whether the user has chosen a high-contrast colour scheme.
bool HighContrastOn();
// Whether text of one colour can be read on another: a contrast ratio of at least 4.5 to 1.
bool Legible(COLORREF text, COLORREF background);

// The screen's pixels per inch for a window: its monitor's, where the platform scales each
// monitor on its own, else the system's.
int DpiOfWindow(HWND hwnd);
// The outer rectangle of a window whose client area is r, at a given pixels per inch.
void AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, int dpi);

// A memory device context compatible with the screen, made once and kept for the life of the
// process, for measuring text and reading the screen's resolution. The screen's own DC costs a
// round trip to the display server for every GetDC (about a quarter of a millisecond under Wine);
// this one costs nothing after the first call.
HDC MeasuringDc();

}  // namespace forms
