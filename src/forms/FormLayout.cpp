// The form's layout at a screen density: its fonts, its scale and the bounds of it and its
// controls.
#include "forms/Forms.h"

namespace forms {

using base::SelectedObject;
using base::UniqueFont;

namespace {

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
    AdjustWindowRectForDpi(r, kStyle, kExStyle, dpi);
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

}  // namespace forms
