// Every platform call of the program's code, counted and refused in turn. The program's code is
// linked into this test program, so its imports are this program's: each one that has a row in
// the interposer's table is replaced by a hook that counts the call and, at the chosen point,
// answers as that function answers when the platform refuses it. Functions that the code finds by
// name are handed out as their hooks, and the program's seams are pointed at the hooks too.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace interposer {

// The hooks in place of the imports, the functions found by name and the seams. Calls pass
// through to the platform until Begin.
void Install();

// From now on, count every call that has a hook, and refuse the one numbered point (none: 0).
// Each call is logged as "call <n> <function>", the refused one with " fails" after it. The
// window and drawing functions, whose calls come with messages in no fixed number, are numbered
// by function and phase instead: each one's first call in a phase is logged as "drawn <key>
// <function>", and refused where key is drawn.
void Begin(long point, long drawn, void (*log)(const char* line));
// The phase of the flow (1 on) that the calls from now on belong to.
void Phase(int phase);
// Counting stops; the number of calls counted.
long End();

// While one lives, the calls made are the test's own, neither counted nor refused.
class TTestsOwn {
public:
    TTestsOwn();
    ~TTestsOwn();
    TTestsOwn(const TTestsOwn&) = delete;
    TTestsOwn& operator=(const TTestsOwn&) = delete;
};

// The ledger of GDI and USER objects: from KeepObjects(true) on, every bitmap, device context,
// font, icon and window that the program's code makes is kept until it is freed (a window until
// it is gone, with its parent or alone). LiveObjects lists those still there, each as "font made
// by CreateFontA", in order.
void KeepObjects(bool on);
std::vector<std::string> LiveObjects();

// The error whose words a box gives when function was refused; ERROR_SUCCESS when it has no row.
DWORD RefusalError(const std::string& function);

// The functions that the image (of either width) imports and that have no row in the table, each
// as "ADVAPI32.dll!RegEnumKeyExW"; the C runtime's are not the platform's. A line saying so where
// fewer than a hundred imports could be read at all.
std::vector<std::string> WithoutRow(const std::string& image);

}  // namespace interposer
