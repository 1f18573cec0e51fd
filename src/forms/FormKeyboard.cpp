// Keyboard navigation in the form: the tab order, the buttons' keys and accelerators, and the
// focus kept off disabled controls.
#include "forms/Forms.h"

namespace forms {

namespace {

// The high bit of the state means that the key is down, which makes the value negative.
bool KeyDown(int key) { return GetKeyState(key) < 0; }

}  // namespace

// Focus goes to the form's own window, since a disabled window would swallow the keys. The
// remembered handle is changed too, so that it does not name a disabled control.
void TForm::ControlDisabling(TWinControl* control) {
    if (GetFocus() == control->Handle()) SetFocus(handle_);
    if (savedFocus_ == control->Handle()) savedFocus_ = handle_;
}

TWinControl* TForm::NextInTabOrder(HWND from, bool forward) const {
    const int n = static_cast<int>(tabList_.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (tabList_[i]->Handle() == from) start = i;
    // A window outside the list starts just beyond one end: with three controls, -1 steps forward
    // to 0, and 3 steps back to 2.
    if (start < 0) start = forward ? -1 : n;
    for (int step = 1; step <= n; ++step) {
        // Adding n keeps the index from going negative: back from 0 of 3 gives -1, then 2. The
        // last step can reach the starting control itself, and an empty list never gets here.
        int i = ((start + (forward ? step : -step)) % n + n) % n;
        if (tabList_[i]->TabStop && tabList_[i]->CanFocus()) return tabList_[i];
    }
    return nullptr;
}

TButton* TForm::ButtonWithAccelerator(char key) const {
    char upper = AnsiUpperChar(key);
    for (auto& c : controls_) {
        auto button = As<TButton>(c.get());
        // The test against 0 keeps a zero character from matching a button without an accelerator.
        // A disabled button can be returned, so callers rely on Click to refuse it or test
        // Enabled.
        if (button && button->Accelerator() != 0 && button->Accelerator() == upper) return button;
    }
    return nullptr;
}

TButton* TForm::CancelButton() const {
    for (auto& c : controls_) {
        auto button = As<TButton>(c.get());
        if (button && button->Cancel) return button;
    }
    return nullptr;
}

// Answers true when the key has been dealt with here, and false when it is left to the window it
// was sent to.
bool TForm::IsFormKeyMessage(const MSG& msg) {
    if (msg.hwnd != handle_ && !IsChild(handle_, msg.hwnd)) return false;
    TWinControl* focused = TWinControl::FromHandle(msg.hwnd);
    auto button = As<TButton>(focused);
    bool inMemo = As<TMemo>(focused) != nullptr;
    bool onForm = msg.hwnd == handle_;
    switch (msg.message) {
    case WM_KEYDOWN: {
        bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL), alt = KeyDown(VK_MENU);
        switch (msg.wParam) {
        case VK_TAB:
            if (ctrl || alt) return false;
            if (TWinControl* next = NextInTabOrder(msg.hwnd, !shift)) SetFocus(next->Handle());
            return true;
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
            // Arrows move the focus only from a button; in a text box they are left to the caret.
            if (!button) return false;
            if (TWinControl* next = NextInTabOrder(msg.hwnd, msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN))
                SetFocus(next->Handle());
            return true;
        case VK_RETURN:
            if (button) button->Click();
            // In a text box Enter is not consumed, so it can still start a new line.
            return button || onForm;
        case VK_ESCAPE:
            // The text box keeps Esc to itself; elsewhere a plain Esc presses the cancel button.
            if (!inMemo && !shift && !ctrl && !alt) {
                if (TButton* cancel = CancelButton()) cancel->Click();
            }
            return true;
        default:
            return false;
        }
    }
    case WM_CHAR:
        // A plain letter is an accelerator while a button or the form itself has focus.
        if (button || onForm) {
            if (TButton* target = ButtonWithAccelerator(static_cast<char>(msg.wParam))) {
                target->Click();
                return true;
            }
        }
        return false;
    case WM_SYSCHAR:
        if (TButton* target = ButtonWithAccelerator(static_cast<char>(msg.wParam))) {
            // Unlike the plain letter above, Alt with a disabled button's letter is reported as
            // not handled.
            if (!target->Enabled()) return false;
            target->Click();
            return true;
        }
        return false;
    default:
        return false;
    }
}


}  // namespace forms
