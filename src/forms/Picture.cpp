// Pictures from the image's resources: bitmaps and icons, drawn at any scale.
#include "forms/Picture.h"

#include <cstring>
#include <vector>

#include "forms/Graphics.h"
#include "forms/Resources.h"

namespace forms {

using base::SavedDc;
using base::SelectedObject;
using base::UniqueBitmap;
using base::UniqueMemoryDc;
using base::WindowDc;

namespace {

#pragma pack(push, 1)
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes, offset;
};
#pragma pack(pop)

// The parts of a bitmap file; false when it is not one.
bool ParseBitmapFile(const BYTE* data, DWORD size, const BITMAPINFO*& info, const BYTE*& bits) {
    if (!data || size <= sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M')
        return false;
    BITMAPFILEHEADER file;
    std::memcpy(&file, data, sizeof file);
    info = reinterpret_cast<const BITMAPINFO*>(data + sizeof file);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (file.bfOffBits >= size || h.biWidth <= 0 || h.biHeight == 0) return false;
    bits = data + file.bfOffBits;
    return true;
}

int Rows(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }

const BYTE* PictureData(const std::string& name, DWORD* size) {
    return static_cast<const BYTE*>(FindResourceData(name.c_str(), MAKEINTRESOURCEA(10), size));
}

// The natural size of an icon: the system's icon size at 96 pixels per inch.
constexpr int kIconSize = 32;

}  // namespace

bool TPicture::LoadFromResource(const std::string& resourceName) {
    DWORD size = 0;
    const BYTE* data = PictureData(resourceName, &size);
    if (!data) return false;
    const BITMAPINFO* info;
    const BYTE* bits;
    if (ParseBitmapFile(data, size, info, bits)) {
        SetLastError(ERROR_SUCCESS);  // the drawing calls set a reason where they give one, and only then
        WindowDc screen(nullptr);
        bitmap_.Reset(CreateDIBitmap(screen.Get(), &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS));
        if (!bitmap_) return false;
        width_ = info->bmiHeader.biWidth;
        height_ = Rows(info->bmiHeader);
        // The transparent colour is the bottom-left pixel's.
        UniqueMemoryDc memory(CreateCompatibleDC(screen.Get()));
        if (!memory) return false;
        SelectedObject selected(memory.Get(), bitmap_.Get());
        if (!selected) return false;
        transparentColor_ = GetPixel(memory.Get(), 0, height_ - 1);
        return transparentColor_ != CLR_INVALID || (SetLastError(ERROR_INVALID_DATA), false);
    }
    // An icon file: its images are made into icons when drawn, at the size drawn.
    SetLastError(ERROR_INVALID_DATA);  // the answer of every check that follows
    if (size < 6 + sizeof(IconDirEntry) || data[0] != 0 || data[1] != 0 || data[2] != 1) return false;
    WORD count = static_cast<WORD>(data[4] | (data[5] << 8));
    if (count == 0 || 6 + count * sizeof(IconDirEntry) > size) return false;
    for (WORD i = 0; i < count; ++i) {
        IconDirEntry e;
        std::memcpy(&e, data + 6 + i * sizeof e, sizeof e);
        if (e.offset >= size || e.bytes > size - e.offset) return false;
    }
    iconData_ = data;
    iconBytes_ = size;
    width_ = height_ = kIconSize;
    DrawIcon(nullptr, 0, 0, kIconSize);  // the natural size is made now: an image it cannot read fails here
    return static_cast<bool>(icon_);
}

bool TPicture::LoadLargeFromResource(const std::string& resourceName) {
    DWORD size = 0;
    const BYTE* data = PictureData(resourceName, &size);
    if (!data) return false;
    const BITMAPINFO* info;
    const BYTE* bits;
    if (!bitmap_ || !ParseBitmapFile(data, size, info, bits) || info->bmiHeader.biWidth != 3 * width_ ||
        Rows(info->bmiHeader) != 3 * height_)
        return SetLastError(ERROR_INVALID_DATA), false;
    largeData_ = data;
    largeBytes_ = size;
    return true;
}

void TPicture::DrawIcon(HDC dc, int x, int y, int size) const {
    if (iconSize_ != size) {
        // The smallest image at least as large as the size drawn, or else the largest.
        WORD count = static_cast<WORD>(iconData_[4] | (iconData_[5] << 8));
        IconDirEntry chosen{}, e;
        int chosenSize = 0;
        for (WORD i = 0; i < count; ++i) {
            std::memcpy(&e, iconData_ + 6 + i * sizeof e, sizeof e);
            int side = e.width ? e.width : 256;
            bool better = chosenSize == 0 || (side >= size ? chosenSize < size || side < chosenSize : side > chosenSize);
            if (better) {
                chosen = e;
                chosenSize = side;
            }
        }
        icon_.Reset(CreateIconFromResourceEx(const_cast<BYTE*>(iconData_ + chosen.offset), chosen.bytes, TRUE,
                                             0x00030000, size, size, LR_DEFAULTCOLOR));
        iconSize_ = size;
    }
    if (dc && icon_) DrawIconEx(dc, x, y, icon_.Get(), size, size, 0, nullptr, DI_NORMAL);
}

bool TPicture::MakeCutout(HDC dc) const {
    if (cutout_) return true;
    UniqueMemoryDc picture(CreateCompatibleDC(dc)), mask(CreateCompatibleDC(dc)), cutout(CreateCompatibleDC(dc));
    UniqueBitmap maskBits(CreateBitmap(width_, height_, 1, 1, nullptr));
    UniqueBitmap cutoutBits(CreateCompatibleBitmap(dc, width_, height_));
    if (!picture || !mask || !cutout || !maskBits || !cutoutBits) return false;
    SelectedObject p(picture.Get(), bitmap_.Get()), m(mask.Get(), maskBits.Get()), c(cutout.Get(), cutoutBits.Get());
    // Colour to one bit: the source's background colour gives 1, every other colour 0.
    SetBkColor(picture.Get(), transparentColor_);
    BitBlt(mask.Get(), 0, 0, width_, height_, picture.Get(), 0, 0, SRCCOPY);
    // One bit to colour: 1 gives the background colour (black), 0 the text colour (white); ANDed
    // with the picture, that blacks out exactly the transparent places.
    BitBlt(cutout.Get(), 0, 0, width_, height_, picture.Get(), 0, 0, SRCCOPY);
    SetBkColor(cutout.Get(), RGB(0, 0, 0));
    SetTextColor(cutout.Get(), RGB(255, 255, 255));
    BitBlt(cutout.Get(), 0, 0, width_, height_, mask.Get(), 0, 0, SRCAND);
    mask_ = std::move(maskBits);
    cutout_ = std::move(cutoutBits);
    return true;
}

void TPicture::Draw(HDC dc, int x, int y, bool transparent, int m, int d) const {
    if (iconData_) {
        DrawIcon(dc, x, y, MulDiv(kIconSize, m, d));
        return;
    }
    if (!bitmap_) return;
    if (m != d) {
        DrawScaled(dc, x, y, transparent, MulDiv(width_, m, d), MulDiv(height_, m, d));
        return;
    }
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    if (!transparent || !MakeCutout(dc)) {
        SelectedObject selected(memory.Get(), bitmap_.Get());
        BitBlt(dc, x, y, width_, height_, memory.Get(), 0, 0, SRCCOPY);
        return;
    }
    // The background shows through where the mask is 1 (white ANDs to no change) and is cleared
    // where it is 0; the cut-out picture is then ORed in.
    SavedDc saved(dc);
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    {
        SelectedObject selected(memory.Get(), mask_.Get());
        BitBlt(dc, x, y, width_, height_, memory.Get(), 0, 0, SRCAND);
    }
    SelectedObject selected(memory.Get(), cutout_.Get());
    BitBlt(dc, x, y, width_, height_, memory.Get(), 0, 0, SRCPAINT);
}

// Each pixel of the scaled picture is the average of the source pixels under it, weighted by how
// much of each it covers, with the transparent places as fully transparent pixels (so that edges
// blend into whatever the picture is drawn on).
bool TPicture::MakeScaled(bool transparent, int width, int height) const {
    if (scaled_ && scaledWidth_ == width && scaledHeight_ == height) return true;
    WindowDc screen(nullptr);
    UniqueBitmap large;
    HBITMAP source = bitmap_.Get();
    int sw = width_, sh = height_;
    const BITMAPINFO* info;
    const BYTE* bits;
    if (ParseBitmapFile(largeData_, largeBytes_, info, bits)) {
        large.Reset(CreateDIBitmap(screen.Get(), &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS));
        if (large) {
            source = large.Get();
            sw = 3 * width_;
            sh = 3 * height_;
        }
    }
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), sw, -sh, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<DWORD> pixels(static_cast<std::size_t>(sw) * sh);
    if (GetDIBits(screen.Get(), source, 0, static_cast<UINT>(sh), pixels.data(), &bi, DIB_RGB_COLORS) != sh)
        return false;
    const DWORD key = pixels[static_cast<std::size_t>(sh - 1) * sw] & 0xFFFFFF;  // the bottom-left pixel
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    void* out = nullptr;
    UniqueBitmap made(CreateDIBSection(screen.Get(), &bi, DIB_RGB_COLORS, &out, nullptr, 0));
    if (!made) return false;
    // For each target column (row), the source columns (rows) it covers and how much of each.
    struct Part { int from, to; float first, last, scale; };
    auto parts = [](int source, int target) {
        std::vector<Part> list(static_cast<std::size_t>(target));
        for (int i = 0; i < target; ++i) {
            float a = float(i) * source / target, b = float(i + 1) * source / target;
            Part& p = list[static_cast<std::size_t>(i)];
            p.from = int(a);
            p.to = b > float(int(b)) ? int(b) : int(b) - 1;
            if (p.to >= source) p.to = source - 1;
            p.first = float(p.from + 1) - a;
            p.last = b - float(p.to);
            if (p.from == p.to) p.first = p.last = b - a;
            p.scale = 1.0f / (b - a);
        }
        return list;
    };
    const std::vector<Part> columns = parts(sw, width), rows = parts(sh, height);
    auto weight = [](const Part& p, int i) { return i == p.from ? p.first : i == p.to ? p.last : 1.0f; };
    auto target = static_cast<DWORD*>(out);
    for (int y = 0; y < height; ++y) {
        const Part& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Part& column = columns[static_cast<std::size_t>(x)];
            float sum[4] = {0, 0, 0, 0};  // blue, green, red premultiplied, and alpha
            for (int sy = row.from; sy <= row.to; ++sy) {
                for (int sx = column.from; sx <= column.to; ++sx) {
                    DWORD p = pixels[static_cast<std::size_t>(sy) * sw + sx] & 0xFFFFFF;
                    if (transparent && p == key) continue;
                    float w = weight(row, sy) * weight(column, sx);
                    sum[0] += w * float(p & 0xFF);
                    sum[1] += w * float((p >> 8) & 0xFF);
                    sum[2] += w * float((p >> 16) & 0xFF);
                    sum[3] += w * 255.0f;
                }
            }
            DWORD value = 0;
            for (int c = 3; c >= 0; --c) {
                float v = sum[c] * row.scale * column.scale + 0.5f;
                value = (value << 8) | DWORD(v > 255.0f ? 255.0f : v);
            }
            target[static_cast<std::size_t>(y) * width + x] = value;
        }
    }
    scaled_ = std::move(made);
    scaledWidth_ = width;
    scaledHeight_ = height;
    return true;
}

void TPicture::DrawScaled(HDC dc, int x, int y, bool transparent, int width, int height) const {
    if (width <= 0 || height <= 0 || !MakeScaled(transparent, width, height)) return;
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    SelectedObject selected(memory.Get(), scaled_.Get());
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(dc, x, y, width, height, memory.Get(), 0, 0, width, height, blend);
}

}  // namespace forms
