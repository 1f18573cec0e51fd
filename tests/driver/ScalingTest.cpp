// The window at every screen density a user may have, measured from outside: where each control
// stands, and what a picture of the screen shows of the banner and the icons.
#include "support/Fixture.h"

#include <algorithm>
#include <cmath>

namespace driver {
namespace {

// The design-time rectangles (at 96 pixels per inch) of the controls that keep their size; the
// labels keep their place and take the size of their text.
struct DesignRect {
    const char* text;  // the window's text: a caption, or a picture's name
    RECT rect;
    bool label;
};
const DesignRect kDesign[] = {
    {"Quorvane", {52, 2, 349, 34}, false},
    {"Computer and software box", {13, 2, 47, 34}, false},
    {"Quorvane Standard Edition", {80, 36, 0, 0}, true},
    {"Quorvane.. Version 3.0.. Release 1.0", {66, 77, 0, 0}, true},
    {"The flag of Italy", {120, 265, 154, 297}, false},
    {"Made in Italy", {156, 275, 0, 0}, true},
    {"&Install", {6, 269, 53, 294}, false},
    {"&Cancel", {303, 270, 353, 295}, false},
    {"I Agree", {57, 269, 111, 294}, false},
};
const char* const kPictures[] = {"Quorvane", "Computer and software box", "The flag of Italy"};

// Every child window of the form: its class and text, and its rectangle in client coordinates.
struct ChildWindow {
    std::string cls, text;
    RECT rect;
};

struct Layout {
    SIZE client{};
    POINT origin{};  // the window's outer top-left corner on the screen
    std::vector<ChildWindow> children;
    const ChildWindow* Find(const std::string& text) const {
        for (const auto& c : children)
            if (c.text == text) return &c;
        return nullptr;
    }
};

Layout LayoutOf(HWND form) {
    AskForAccessibleObject(form);  // the labels and pictures have windows from now on
    Layout layout;
    RECT client{};
    GetClientRect(form, &client);
    layout.client = SIZE{client.right, client.bottom};
    RECT outer = WindowRectOf(form);
    layout.origin = POINT{outer.left, outer.top};
    for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[64] = "";
        GetClassNameA(c, cls, sizeof cls);
        RECT r = WindowRectOf(c);
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
        layout.children.push_back(ChildWindow{cls, lstrcmpiA(cls, "Edit") == 0 ? "" : Text(c), r});
    }
    return layout;
}

std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The three pictures as drawn: the part of each picture's box that differs from the window's colour.
std::map<std::string, RECT> DrawnPictures(const ClientPicture& picture, const Layout& layout) {
    std::map<std::string, RECT> drawn;
    for (const char* name : kPictures)
        if (const ChildWindow* c = layout.Find(name)) drawn[name] = picture.Extent(c->rect, GetSysColor(COLOR_BTNFACE), 24);
    return drawn;
}

// Sends WM_DPICHANGED as the platform does, with the suggested rectangle in the program's own
// memory. The rectangle is put at an address that holds the same rectangle in this process too,
// so that the message means the same whether or not it is carried across as a pointer.
// "" when sent; else what failed.
std::string SendDpiChanged(const Process& program, HWND form, int dpi, RECT suggested) {
    // Addresses free in both processes: taken in turn from this one's (top down) and from the
    // program's; an address the other side cannot have stays taken, so the next one differs.
    std::vector<void*> heldHere, heldThere;
    void* address = nullptr;
    for (int attempt = 0; attempt < 64 && !address; ++attempt) {
        if (attempt % 2 == 0) {
            void* here = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
            if (!here) continue;
            heldHere.push_back(here);
            void* there = VirtualAllocEx(program.Handle(), here, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (there) heldThere.push_back(there);
            if (there == here) address = here;
        } else {
            void* there = VirtualAllocEx(program.Handle(), nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (!there) continue;
            heldThere.push_back(there);
            void* here = VirtualAlloc(there, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (here) heldHere.push_back(here);
            if (here == there) address = here;
        }
    }
    std::string failed = "no address free in both processes";
    SIZE_T written = 0;
    if (address) {
        *static_cast<RECT*>(address) = suggested;
        DWORD_PTR result = 0;
        if (!WriteProcessMemory(program.Handle(), address, &suggested, sizeof suggested, &written) ||
            written != sizeof suggested)
            failed = "cannot write the program's memory: error " + std::to_string(GetLastError());
        else if (!SendMessageTimeoutA(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(address),
                                      SMTO_BLOCK, 10000, &result))
            failed = "the message was not delivered: error " + std::to_string(GetLastError());
        else
            failed = "";
    }
    for (void* p : heldThere) VirtualFreeEx(program.Handle(), p, 0, MEM_RELEASE);
    for (void* p : heldHere) VirtualFree(p, 0, MEM_RELEASE);
    return failed;
}

bool Overlap(const RECT& a, const RECT& b) {
    RECT both;
    return IntersectRect(&both, &a, &b) != 0;
}

using Scaling = InstallerTest;

// At each density the window grows with it; every control stays inside the window and clear of
// the others, and the pictures are drawn whole at the window's scale.
TEST_F(Scaling, AtEveryScreenDensityTheWindowScalesWholeWithNothingCutOrOverlapping) {
    std::map<std::string, RECT> design;  // the pictures as drawn at 96 pixels per inch
    for (int dpi : {96, 120, 144, 168, 192, 240, 288}) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " pixels per inch");
        ScreenDensity density(static_cast<DWORD>(dpi));
        Process program(InstallExe());
        HWND form = program.MainForm();
        ASSERT_TRUE(form);
        Layout layout = LayoutOf(form);
        RECT outer = WindowRectOf(form);
        ASSERT_TRUE(outer.right <= GetSystemMetrics(SM_CXSCREEN) && outer.bottom <= GetSystemMetrics(SM_CYSCREEN))
            << "the window does not fit on the screen, which a picture of the screen needs: " << outer.right << "x"
            << outer.bottom << " on " << GetSystemMetrics(SM_CXSCREEN) << "x" << GetSystemMetrics(SM_CYSCREEN);

        // The scale follows the text height of the window font (16/13 at 120, 2 at 192), which is
        // never more than a few per cent from the density's own.
        const double scale = layout.client.cx / 357.0;
        EXPECT_NEAR(layout.client.cy, 296 * scale, 1.0);
        EXPECT_NEAR(scale, dpi / 96.0, dpi / 96.0 * 0.05);
        EXPECT_EQ(layout.origin.x, 220);
        EXPECT_EQ(layout.origin.y, 86);

        ASSERT_EQ(layout.children.size(), 13u);
        for (const auto& d : kDesign) {
            const ChildWindow* c = layout.Find(d.text);
            ASSERT_TRUE(c) << d.text;
            EXPECT_NEAR(c->rect.left, d.rect.left * scale, 1.0) << d.text;
            EXPECT_NEAR(c->rect.top, d.rect.top * scale, 1.0) << d.text;
            if (!d.label) {
                EXPECT_NEAR(c->rect.right, d.rect.right * scale, 1.0) << d.text;
                EXPECT_NEAR(c->rect.bottom, d.rect.bottom * scale, 1.0) << d.text;
            }
        }
        for (std::size_t i = 0; i < layout.children.size(); ++i) {
            const ChildWindow& c = layout.children[i];
            // The flag's box ends one design pixel below the window, as designed; nothing of the
            // flag is there.
            const int below = c.text == "The flag of Italy" ? static_cast<int>(std::ceil(scale)) : 0;
            EXPECT_TRUE(c.rect.left >= 0 && c.rect.top >= 0 && c.rect.right <= layout.client.cx &&
                        c.rect.bottom <= layout.client.cy + below)
                << c.text << " " << Show(c.rect) << " in " << layout.client.cx << "x" << layout.client.cy;
            for (std::size_t j = i + 1; j < layout.children.size(); ++j)
                EXPECT_FALSE(Overlap(c.rect, layout.children[j].rect)) << c.text << " and " << layout.children[j].text;
        }

        // What the screen shows: each picture where and as large as at 96, times the scale.
        const ClientPicture picture = RepaintedPicture(program, form);
        std::map<std::string, RECT> drawn = DrawnPictures(picture, layout);
        for (const char* name : kPictures) {
            const RECT& r = drawn[name];
            ASSERT_LT(r.left, r.right) << name << ": nothing drawn";
            if (dpi == 96) continue;
            // Within two pixels (rounding, and the smooth edges of the scaled banner); the banner's
            // larger sizes come from its 300 % source, whose lettering may reach one design pixel
            // further than the 96 one's.
            const RECT& d = design[name];
            const double within = name == std::string("Quorvane") ? std::max(2.0, scale) : 2.0;
            EXPECT_NEAR(r.left, d.left * scale, within) << name << " " << Show(r);
            EXPECT_NEAR(r.top, d.top * scale, within) << name << " " << Show(r);
            EXPECT_NEAR(r.right, d.right * scale, within) << name << " " << Show(r) << ": cut at its right edge?";
            EXPECT_NEAR(r.bottom, d.bottom * scale, within) << name << " " << Show(r) << ": cut at its bottom edge?";
        }
        // The banner keeps out its transparent colour at every size (the window shows through
        // around the letters), and a size between its sources is blended, not cut into steps.
        {
            const ChildWindow* banner = layout.Find("Quorvane");
            auto counts = picture.Count(banner->rect);
            const int area = (banner->rect.right - banner->rect.left) * (banner->rect.bottom - banner->rect.top);
            EXPECT_GT(counts[GetSysColor(COLOR_BTNFACE)] * 2, area) << "the window's colour around the letters";
            if (dpi != 96 && dpi != 288) {
                EXPECT_GT(counts.size(), 8u) << "blended edges";
            }
        }
        if (dpi == 96) design = drawn;
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
    }
}

// A window moved to a monitor of another scale is laid out as a start at that scale would lay it
// out, at the place the platform suggests.
TEST_F(Scaling, AMoveToAMonitorOfAnotherScaleLaysTheWindowOutAsAStartThereWould) {
    Layout started;
    std::map<std::string, RECT> startedPictures;
    {
        ScreenDensity density(192);
        Process program(InstallExe());
        HWND form = program.MainForm();
        ASSERT_TRUE(form);
        started = LayoutOf(form);
        startedPictures = DrawnPictures(RepaintedPicture(program, form), started);
        PostMessageA(form, WM_CLOSE, 0, 0);
        ASSERT_EQ(program.ExitCode(), 0);
    }
    ScreenDensity density(96);
    Process program(InstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    ASSERT_EQ(LayoutOf(form).client.cx, 357);
    const RECT suggested{300, 40, 300 + 2 * 363, 40 + 2 * 321};
    ASSERT_EQ(SendDpiChanged(program, form, 192, suggested), "");
    Layout moved = LayoutOf(form);
    EXPECT_EQ(moved.origin.x, 300);
    EXPECT_EQ(moved.origin.y, 40);
    EXPECT_EQ(moved.client.cx, started.client.cx);
    EXPECT_EQ(moved.client.cy, started.client.cy);
    ASSERT_EQ(moved.children.size(), started.children.size());
    for (std::size_t i = 0; i < moved.children.size(); ++i) {
        EXPECT_EQ(moved.children[i].text, started.children[i].text);
        EXPECT_EQ(Show(moved.children[i].rect), Show(started.children[i].rect)) << moved.children[i].text;
    }
    std::map<std::string, RECT> movedPictures = DrawnPictures(RepaintedPicture(program, form), moved);
    for (const char* name : kPictures) EXPECT_EQ(Show(movedPictures[name]), Show(startedPictures[name])) << name;
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
}

}  // namespace
}  // namespace driver
