// What screen readers get from a control's window: the platform's own accessible object for it,
// with its role and name replaced where the control knows better (a picture is a graphic with a
// name; a text box is named after what it holds).
#pragma once
#include <windows.h>

#include <string>

namespace forms {

// Roles, as screen readers announce them.
enum TAccessibleRole : LONG { arDefault = 0, arGraphic = 0x28, arStaticText = 0x29, arPushButton = 0x2B };

// The answer to WM_GETOBJECT for hwnd: for its client object, the platform's standard object with
// role and name (each left as the platform's when arDefault or empty); 0 for any other object, or
// when the platform's accessibility library cannot be loaded from the system folder. The library
// is loaded at the first question, never at start-up.
LRESULT AnswerAccessibleObject(HWND hwnd, WPARAM wp, LPARAM lp, TAccessibleRole role, const std::string& name);

}  // namespace forms
