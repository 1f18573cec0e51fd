// What a screen reader finds in the window, read from this process as a screen reader reads it,
// and the window in a high-contrast colour scheme.
#include "support/Fixture.h"

#include <oleacc.h>

namespace driver {
namespace {

const GUID kIAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct Node {
    long role;
    std::string name;
    bool operator==(const Node& o) const { return role == o.role && name == o.name; }
};

void PrintTo(const Node& n, std::ostream* os) { *os << "{" << n.role << ", \"" << n.name << "\"}"; }

std::string Narrow(BSTR s) {
    if (!s) return "";
    int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, s, -1, &out[0], n, nullptr, nullptr);
    SysFreeString(s);
    return out;
}

// The role and name of a window's client object.
Node ClientNode(HWND hwnd) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, kIAccessible, reinterpret_cast<void**>(&object))) || !object)
        return Node{-1, "(no object)"};
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role;
    VariantInit(&role);
    BSTR name = nullptr;
    Node node{-1, ""};
    if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) node.role = role.lVal;
    if (SUCCEEDED(object->get_accName(self, &name))) node.name = Narrow(name);
    object->Release();
    return node;
}

// The children of the form's client object in the order a screen reader walks them, each as
// the client object of its window.
std::vector<Node> ReadingOrder(HWND form) {
    std::vector<Node> nodes;
    IAccessible* client = nullptr;
    if (FAILED(AccessibleObjectFromWindow(form, OBJID_CLIENT, kIAccessible, reinterpret_cast<void**>(&client))) || !client)
        return nodes;
    long count = 0;
    client->get_accChildCount(&count);
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    long got = 0;
    AccessibleChildren(client, 0, count, children.data(), &got);
    for (long i = 0; i < got; ++i) {
        VARIANT& child = children[static_cast<std::size_t>(i)];
        HWND hwnd = nullptr;
        if (child.vt == VT_DISPATCH && child.pdispVal) {
            IAccessible* object = nullptr;
            if (SUCCEEDED(child.pdispVal->QueryInterface(kIAccessible, reinterpret_cast<void**>(&object))) && object) {
                WindowFromAccessibleObject(object, &hwnd);
                object->Release();
            }
        }
        nodes.push_back(hwnd ? ClientNode(hwnd) : Node{-2, "(not a window)"});
        VariantClear(&child);
    }
    client->Release();
    return nodes;
}

using Accessibility = InstallerTest;

TEST_F(Accessibility, AScreenReaderFindsEveryTextAndPictureInReadingOrder) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        Process program(InstallExe());
        HWND form = program.MainForm();
        ASSERT_TRUE(form);
        const ClientPicture before = RepaintedPicture(program, form);
        int children = 0;
        for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++children;
        EXPECT_EQ(children, 4) << "until a screen reader asks, only the buttons and the text box have windows";
        const std::vector<Node> expected = {
            {ROLE_SYSTEM_GRAPHIC, "Computer and software box"},
            {ROLE_SYSTEM_GRAPHIC, "Quorvane"},
            {ROLE_SYSTEM_STATICTEXT, "Quorvane Standard Edition"},
            {ROLE_SYSTEM_STATICTEXT, "\"Keeping your records in order, day after day\""},
            {ROLE_SYSTEM_STATICTEXT, "Quorvane.. Version 3.0.. Release 1.0"},
            {ROLE_SYSTEM_STATICTEXT, "Copyright (C) 1998 the Quorvane project"},
            {ROLE_SYSTEM_STATICTEXT, "All Rights Reserved Worldwide"},
            {ROLE_SYSTEM_TEXT, "Terms of use"},
            {ROLE_SYSTEM_PUSHBUTTON, "Install"},
            {ROLE_SYSTEM_PUSHBUTTON, "I Agree"},
            {ROLE_SYSTEM_GRAPHIC, "The flag of Italy"},
            {ROLE_SYSTEM_STATICTEXT, "Made in Italy"},
            {ROLE_SYSTEM_PUSHBUTTON, "Cancel"},
        };
        EXPECT_EQ(ReadingOrder(form), expected);
        // The labels' and pictures' windows show exactly what the window's surface showed.
        EXPECT_EQ(RepaintedPicture(program, form).Differing(before), 0);
        // Reading changes nothing: the focus is still on Cancel, and the window closes as ever.
        EXPECT_EQ(FocusOf(form), ChildByText(form, "&Cancel"));
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitCode(), 0);
    }
    CoUninitialize();
}

// A scheme of white text on black: the window's colour and every label's text follow it, the
// bold edition line too (its own black would vanish on the black window).
TEST_F(Accessibility, InAHighContrastSchemeTheWindowAndItsTextsTakeTheSchemesColours) {
    const COLORREF face = RGB(0, 0, 0), text = RGB(255, 255, 0);
    const struct { const char* name; const char* value; } scheme[] = {
        {"ButtonFace", "0 0 0"}, {"Window", "0 0 0"}, {"WindowText", "255 255 0"}, {"ButtonText", "255 255 0"},
        {"ButtonShadow", "128 128 128"}, {"ButtonHilight", "255 255 255"},
    };
    std::vector<std::unique_ptr<RegistryValue>> colours;
    for (const auto& s : scheme) {
        colours.push_back(std::make_unique<RegistryValue>(HKEY_CURRENT_USER, "Control Panel\\Colors", s.name));
        colours.back()->SetString(s.value);
    }
    Process program(InstallExe());
    HWND form = program.MainForm();
    ASSERT_TRUE(form);
    AskForAccessibleObject(form);  // the labels have windows, found by their text
    const ClientPicture picture = RepaintedPicture(program, form);
    EXPECT_EQ(picture.At(3, 100), face) << "the window's colour";
    for (const char* label : {"Quorvane Standard Edition", "Quorvane.. Version 3.0.. Release 1.0", "Made in Italy"}) {
        HWND window = ChildByText(form, label);
        ASSERT_TRUE(window) << label;
        RECT r = WindowRectOf(window);
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
        auto counts = picture.Count(r);
        EXPECT_GT(counts[text], 40) << label << ": its text in the scheme's text colour";
        EXPECT_GT(counts[face], 200) << label << ": on the scheme's window colour";
        EXPECT_EQ(counts[face] + counts[text], (r.right - r.left) * (r.bottom - r.top)) << label << ": nothing else";
    }
    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0);
}

}  // namespace
}  // namespace driver
