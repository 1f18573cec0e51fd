// The window's pictures: bitmaps and icons from the image's resources, drawn at any scale.
#pragma once
#include <windows.h>

#include <string>

#include "base/Handles.h"

namespace forms {

// A picture stored in the image as resource data: a bitmap file or an icon file. It is drawn at
// its natural size (its size at 96 pixels per inch) times a scale m / d:
// - an icon through its own mask, from the image of the file that best fits that size;
// - a bitmap at the natural size exactly as stored; at any other size it is scaled smoothly from
//   the largest source it has (the same picture drawn for 300 %, when given), and a transparent
//   bitmap keeps its transparent colour out at every size.
class TPicture {
public:
    // Loads the picture from the resource data named resourceName; false when the data is not a
    // bitmap or icon file, or cannot be read or made, with the reason as the last error.
    [[nodiscard]] bool LoadFromResource(const std::string& resourceName);
    // Names the same bitmap drawn at three times its size; read only when first drawn scaled.
    // False when it is not a bitmap three times the picture's size, with the reason as the last
    // error.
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

}  // namespace forms
