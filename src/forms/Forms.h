// Forms: top-level windows built from their form definitions.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/Controls.h"
#include "runtime/Failures.h"

namespace forms {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = TEvent<TObject*, TCloseAction&>;

class TApplication;

// A top-level window built from its form definition, a resource named after its class in
// upper case ("TFORM1" for TForm1).
class TForm : public TObject {
public:
    TForm(TApplication* owner, const char* className);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    std::string Caption;
    // Caption, shown at once where the window is made.
    void SetCaption(const std::string& text) {
        Caption = text;
        if (handle_) (void)SetWindowTextA(handle_, Caption.c_str());  // refused: the old caption stays, nothing else
    }
    int ClientWidth = 0, ClientHeight = 0;
    int FormLeft = 0, FormTop = 0;
    TFont Font;
    TColor Color = TColor::System(COLOR_BTNFACE);
    int PixelsPerInch = 96;
    int TextHeight = 13;
    bool Scaled = true;
    TWindowState WindowState = wsNormal;
    TNotifyEvent OnCreate, OnShow;
    TCloseEvent OnClose;

    HWND Handle() const { return handle_; }
    HFONT FontHandle() const { return font_.Get(); }
    // The layout's scale: every design-time pixel is ScaleMultiplier() / ScaleDivisor() pixels on
    // the screen.
    int ScaleMultiplier() const { return scaleM_; }
    int ScaleDivisor() const { return scaleD_; }
    // The pixels per inch the window is laid out for.
    int Dpi() const { return dpi_; }
    // A font for this form or one of its controls. Where the face is not installed, a
    // substitute of the same pixel height: the definition's TextHeight is the height of its
    // window font, and other sizes keep that proportion.
    base::UniqueFont MakeFont(const TFont& font) const;
    const char* ClassName() const { return className_; }
    bool Visible() const { return visible_; }

    // Builds the window and its controls from the definition, then delivers OnCreate. An
    // EResNotFound when the definition is not in the image, an EParserError naming the line of its
    // first fault, an EOSError when the platform refuses a window.
    TError Create();
    // The same from a definition given as text.
    TError CreateFromDefinition(const std::string& text);
    // The show step: the taskbar entry, OnShow, then the window on the screen.
    void Show();
    // The close request: runs the close sequence at once and returns.
    void Close();

    // The controls in creation order.
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
    // The focusable controls in tab order.
    const std::vector<TWinControl*>& TabList() const { return tabList_; }

    // Keyboard handling of the form, applied to a message before it is dispatched.
    bool IsFormKeyMessage(const MSG& msg);
    // Called by a control that is about to be disabled.
    void ControlDisabling(TWinControl* control);
    // Called when a control (or the form) takes the focus: it gets it back on reactivation.
    void FocusEntered(HWND hwnd) { savedFocus_ = hwnd; }

protected:
    // Published fields and methods: the definition binds controls and events by these names.
    template <class T>
    void Publish(const char* name, T*& field) {
        fields_.push_back(FieldBinding{name, &field, &Bind<T>});
    }
    // Publish<&TForm1::Button1Click>("Button1Click"): an event handler, by the name the
    // definition binds it with.
    template <auto Method>
    void Publish(const char* name) {
        using F = typename MethodTraits<decltype(Method)>::Class;
        void* self = static_cast<F*>(this);
        if constexpr (MethodTraits<decltype(Method)>::IsClose)
            closeMethods_.push_back({name, TCloseEvent(self, [](void* o, TObject* s, TCloseAction& a) {
                                         return (static_cast<F*>(o)->*Method)(s, a);
                                     })});
        else
            notifyMethods_.push_back(
                {name, TNotifyEvent(self, [](void* o, TObject* s) { return (static_cast<F*>(o)->*Method)(s); })});
    }

private:
    void Load(const TDefObject& def);
    bool SetFormProperty(const std::string& name, const TDefValue& v);
    TNotifyEvent NotifyMethod(const TDefValue& v) const;
    void LoadControl(const TDefObject& def);
    // The layout's scale at a screen density: the window font's height times dpi over the
    // definition's PixelsPerInch, then, where the text height of "0" in that font is no longer the
    // definition's TextHeight, everything times the new height over the old. The font is made
    // into font when given.
    void ScaleAt(int dpi, int& m, int& d, base::UniqueFont* font) const;
    TFont FontAt(int dpi) const;
    // Lays the form and its controls out for dpi, from the design-time values.
    void ScaleTo(int dpi);
    // The same for a window on the screen: every control takes its new font and bounds, and the
    // window its new size (and the place given, when given).
    void ApplyDpi(int dpi, const RECT* suggested);
    SIZE OuterSize(int dpi) const;
    // The window's styles: a fixed frame with a caption and a system menu.
    static constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    static constexpr DWORD kExStyle = WS_EX_WINDOWEDGE;
    TError CreateWindowAndControls();
    // Puts the controls' windows in reading order: rows from top to bottom, each from left to
    // right; a control starts a new row when its top is below every control of the row so far.
    void ArrangeReadingOrder();
    // Gives every label and picture its window, for screen readers (once).
    void MakeAccessibleWindows();
    void Paint();
    void Activated(bool active);
    TWinControl* NextInTabOrder(HWND from, bool forward) const;
    TButton* ButtonWithAccelerator(char key) const;
    TButton* CancelButton() const;
    template <class T>
    friend LRESULT CALLBACK ObjectWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

    TApplication* owner_;
    const char* className_;
    HWND handle_ = nullptr;
    base::UniqueFont font_;
    TFont designFont_;
    int designClientWidth_ = 0, designClientHeight_ = 0;
    int scaleM_ = 1, scaleD_ = 1;
    int dpi_ = 96;
    bool accessibleWindows_ = false;
    bool visible_ = false;
    bool activatedOnce_ = false;
    HWND savedFocus_ = nullptr;
    std::vector<std::unique_ptr<TControl>> controls_;
    std::vector<TWinControl*> tabList_;
    // A published field: its name, where it is, and how a control is checked and stored there.
    struct FieldBinding {
        const char* name;
        void* field;
        bool (*bind)(TControl* control, void* field);
    };
    template <class T>
    static bool Bind(TControl* control, void* field) {
        return (*static_cast<T**>(field) = As<T>(control)) != nullptr;
    }
    std::vector<FieldBinding> fields_;
    template <class M>
    struct MethodTraits;
    template <class C>
    struct MethodTraits<TError (C::*)(TObject*)> {
        using Class = C;
        static constexpr bool IsClose = false;
    };
    template <class C>
    struct MethodTraits<TError (C::*)(TObject*, TCloseAction&)> {
        using Class = C;
        static constexpr bool IsClose = true;
    };
    template <class E>
    static const E* FindMethod(const std::vector<std::pair<const char*, E>>& methods, const std::string& name) {
        for (const auto& m : methods)
            if (name == m.first) return &m.second;
        return nullptr;
    }
    std::vector<std::pair<const char*, TNotifyEvent>> notifyMethods_;
    std::vector<std::pair<const char*, TCloseEvent>> closeMethods_;
};

// The window procedure of every window that an object of class T stands for (a form, the
// application): the object comes with WM_NCCREATE, is kept with the window (GWLP_USERDATA) and
// gets every message in its WndProc.
template <class T>
LRESULT CALLBACK ObjectWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto created = static_cast<T*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        created->handle_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto self = reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Once the program is ending, its windows run none of its code (the end's box hands them
    // messages: a screen reader's, a change of density) and cannot be closed by anyone but it.
    if (runtime::Ending()) return msg == WM_CLOSE ? 0 : DefWindowProcA(hwnd, msg, wp, lp);
    return self ? self->WndProc(msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

// Registers a window class of this module once; the application icon when withIcon. An EOSError
// when the platform refuses it.
TError RegisterClassOnce(const char* name, WNDPROC proc, HBRUSH background, bool withIcon);

// The message dialog: the text unchanged, one OK button; returns when it has been dismissed. An
// EOSError when the dialog cannot be made.
TError ShowMessage(const std::string& text);

}  // namespace forms

// The application object that owns the forms.
#include "forms/Application.h"
