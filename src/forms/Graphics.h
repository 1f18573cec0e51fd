// Fonts, colours and pictures.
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

// A picture stored in the image as resource data: a bitmap file or an icon file. It is drawn at
// its natural size (its size at 96 pixels per inch) times a scale m / d:
// - an icon through its own mask, from the image of the file that best fits that size;
// - a bitmap at the natural size exactly as stored; at any other size it is scaled smoothly from
//   the largest source it has (the same picture drawn for 300 %, when given), and a transparent
//   bitmap keeps its transparent colour out at every size.
class TPicture {
public:
    // Loads the picture from the resource data named resourceName; false when the data is not a
    // bitmap or icon file.
    [[nodiscard]] bool LoadFromResource(const std::string& resourceName);
    // Names the same bitmap drawn at three times its size; read only when first drawn scaled.
    // False when it is not a bitmap three times the picture's size.
    [[nodiscard]] bool LoadLargeFromResource(const std::string& resourceName);
    bool Empty() const { return !bitmap_ && !iconData_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Draws at (x, y) at m / d of the natural size; a transparent bitmap leaves out its
    // bottom-left colour.
    void Draw(HDC dc, int x, int y, bool transparent, int m = 1, int d = 1) const;

private:
    // For the transparent draw: a one-bit mask (1 where the transparent colour is) and the
    // picture with black in those places, made at the first transparent draw.
    bool MakeCutout(HDC dc) const;
    void DrawIcon(HDC dc, int x, int y, int size) const;
    void DrawScaled(HDC dc, int x, int y, bool transparent, int width, int height) const;
    bool MakeScaled(bool transparent, int width, int height) const;

    base::UniqueBitmap bitmap_;
    COLORREF transparentColor_ = 0;
    mutable base::UniqueBitmap mask_, cutout_;
    const BYTE* iconData_ = nullptr;
    DWORD iconBytes_ = 0;
    mutable base::UniqueIcon icon_;  // at iconSize_
    mutable int iconSize_ = 0;
    const BYTE* largeData_ = nullptr;  // the 300 % bitmap file
    DWORD largeBytes_ = 0;
    // The bitmap at the size last drawn scaled: 32 bits a pixel, premultiplied alpha.
    mutable base::UniqueBitmap scaled_;
    mutable int scaledWidth_ = 0, scaledHeight_ = 0;
    int width_ = 0;
    int height_ = 0;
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

// Resource data built into the image, or null.
const void* FindResourceData(const char* name, const char* type, DWORD* size);

}  // namespace forms
