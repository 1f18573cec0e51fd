// The controls a form is built from: labels, pictures and dividers drawn on the form's surface,
// and push buttons and multi-line text boxes that are child windows.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "forms/Accessibility.h"
#include "forms/Classes.h"
#include "forms/FormDef.h"
#include "forms/Graphics.h"
#include "forms/Picture.h"

namespace forms {

class TForm;

// An event property: a method of some object, called with the sender (and more), which answers
// its failure, if any. Empty when nothing is bound.
template <class... Args>
class TEvent {
public:
    TEvent() = default;
    TEvent(void* self, TError (*call)(void*, Args...)) : self_(self), call_(call) {}
    explicit operator bool() const { return call_ != nullptr; }
    TError operator()(Args... args) const { return call_(self_, args...); }

private:
    void* self_ = nullptr;
    TError (*call_)(void*, Args...) = nullptr;
};

using TNotifyEvent = TEvent<TObject*>;

void SetFontProperty(TFont& font, const std::string& name, const TDefValue& v);  // Font.*

// A control of a form. A control may have a window of its own, a child of the form's window whose
// messages come to WndProc (the platform's own procedure for its class does the rest).
class TControl : public TObject {
public:
    ~TControl() override;
    std::string Name;
    int Left = 0, Top = 0, Width = 0, Height = 0;

    TForm* Form() const { return form_; }
    RECT BoundsRect() const { return RECT{Left, Top, Left + Width, Top + Height}; }

    // What screen readers call the control, where its text does not say it (the definition's
    // AccessibleName).
    std::string AccessibleName;

    // Applies one property of the definition; false when the control has no such property.
    virtual bool SetProperty(const std::string& name, const TDefValue& v);
    virtual bool SetEvent(const std::string& name, TNotifyEvent handler);
    // Keeps the bounds (and a font of the control's own) as the definition gives them.
    virtual void KeepDesign();
    // Sets every edge (and a font of the control's own) to its design value times m / d.
    virtual void ScaleFromDesign(int m, int d);
    // Called once every property is set and the form's window exists.
    virtual void Loaded() {}
    // Called when the form has been laid out again at another scale: the control takes its new
    // font and bounds.
    virtual void Rescaled();

    HWND Handle() const { return handle_; }
    // The kinds that the control is, a bit each, by which As tells controls apart (the program
    // is built without the language's run-time type information, for its size). A class that
    // adds a kind names its bit in Kind and adds it in Kinds.
    enum : unsigned { ckGraphic = 1, ckLabel = 2, ckImage = 4, ckBevel = 8, ckWinControl = 16, ckButton = 32, ckMemo = 64 };
    static constexpr unsigned Kind = 0;
    virtual unsigned Kinds() const { return 0; }
    // The role and the name that screen readers get for the control's window (arDefault and ""
    // leave them to the platform).
    virtual TAccessibleRole Role() const { return arDefault; }
    virtual std::string SpokenName() const { return AccessibleName; }
    // The control of a window made by CreateWindowFor, or null.
    static TControl* FromHandle(HWND hwnd);

protected:
    friend class TForm;
    // Creates the control's window over its bounds inside the form.
    // An EOSError naming the control when the platform refuses it.
    TError CreateWindowFor(const char* className, const char* text, DWORD style, DWORD exStyle);
    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT CallDefault(UINT msg, WPARAM wp, LPARAM lp);

    TForm* form_ = nullptr;
    RECT design_{};

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND handle_ = nullptr;
    WNDPROC defaultProc_ = nullptr;
};

// A control that takes no focus and is drawn by the framework: Paint draws it in the form's
// coordinates, on the form's surface. For screen readers a label or a picture gets a window of
// its own, a static control that they find in reading order and read (its role and name); the
// window shows what Paint draws, on the form's colour, exactly as the form's surface did. A
// divider, decoration only, never has a window.
class TGraphicControl : public TControl {
public:
    static constexpr unsigned Kind = ckGraphic;
    unsigned Kinds() const override { return Kind | TControl::Kinds(); }
    virtual void Paint(HDC dc) = 0;
    bool HasWindow() const { return Role() != arDefault; }
    // Creates the window, for a control that has one.
    TError CreateHandle();
    void Rescaled() override;

protected:
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void PaintWindow(HDC dc);
};

class TLabel : public TGraphicControl {
public:
    static constexpr unsigned Kind = ckLabel;
    unsigned Kinds() const override { return Kind | TGraphicControl::Kinds(); }
    std::string Caption;
    bool AutoSize = true;
    bool ShowAccelChar = true;
    bool ParentFont = true;
    TFont Font;  // used when ParentFont is off

    bool SetProperty(const std::string& name, const TDefValue& v) override;
    void KeepDesign() override;
    void ScaleFromDesign(int m, int d) override;
    void Loaded() override;
    void Rescaled() override;
    void Paint(HDC dc) override;
    TAccessibleRole Role() const override { return arStaticText; }
    std::string SpokenName() const override;  // the caption as shown, without accelerator marks
    // Sets Width and Height to the caption's one-line extent in the label's font.
    void AdjustBounds();

private:
    UINT TextFlags() const;
    const TFont& EffectiveFont() const;
    COLORREF TextColor() const;
    base::UniqueFont font_;
    int designFontHeight_ = 0;
};

class TImage : public TGraphicControl {
public:
    static constexpr unsigned Kind = ckImage;
    unsigned Kinds() const override { return Kind | TGraphicControl::Kinds(); }
    TPicture Picture;
    bool Transparent = false;

    bool SetProperty(const std::string& name, const TDefValue& v) override;
    void Paint(HDC dc) override;
    TAccessibleRole Role() const override { return arGraphic; }
};

// A divider; only the box, lowered style is drawn: a shadow edge top-left, a highlight edge
// bottom-right, which on a two-pixel box is an etched line.
class TBevel : public TGraphicControl {
public:
    static constexpr unsigned Kind = ckBevel;
    unsigned Kinds() const override { return Kind | TGraphicControl::Kinds(); }
    bool SetProperty(const std::string& name, const TDefValue& v) override;
    void Paint(HDC dc) override;
};

// A control that is a child window.
class TWinControl : public TControl {
public:
    static constexpr unsigned Kind = ckWinControl;
    unsigned Kinds() const override { return Kind | TControl::Kinds(); }
    int TabOrder = -1;
    bool TabStop = true;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool CanFocus() const;

    bool SetProperty(const std::string& name, const TDefValue& v) override;
    void Rescaled() override;

    // Creates the child window inside the form; the form's font is passed in.
    virtual TError CreateHandle(HFONT font) = 0;
    // A notification from the child window (WM_COMMAND code).
    virtual void Notify(WORD /*code*/) {}

    static TWinControl* FromHandle(HWND hwnd);

protected:
    TError CreateChild(const char* className, const char* text, DWORD style, DWORD exStyle, HFONT font);

private:
    bool enabled_ = true;
};

class TButton : public TWinControl {
public:
    static constexpr unsigned Kind = ckButton;
    unsigned Kinds() const override { return Kind | TWinControl::Kinds(); }
    std::string Caption;
    bool Cancel = false;
    bool Default = false;
    TNotifyEvent OnClick;

    bool SetProperty(const std::string& name, const TDefValue& v) override;
    bool SetEvent(const std::string& name, TNotifyEvent handler) override;
    TError CreateHandle(HFONT font) override;
    void Notify(WORD code) override;
    TAccessibleRole Role() const override { return arPushButton; }

    // Presses the button: runs OnClick unless the button is disabled.
    void Click();
    // The upper-case accelerator letter of the caption ("&C" gives 'C'), or 0.
    char Accelerator() const;

protected:
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

class TMemo : public TWinControl {
public:
    static constexpr unsigned Kind = ckMemo;
    unsigned Kinds() const override { return Kind | TWinControl::Kinds(); }
    std::vector<std::string> Lines;
    bool VerticalScrollBar = false;
    bool WordWrap = true;
    bool ReadOnly = false;

    bool SetProperty(const std::string& name, const TDefValue& v) override;
    TError CreateHandle(HFONT font) override;
    std::string Text() const;  // every line followed by a line break
};

// The control as a T, or null when it is not one.
template <class T>
T* As(TControl* control) {
    return control && (control->Kinds() & T::Kind) == T::Kind ? static_cast<T*>(control) : nullptr;
}

}  // namespace forms
