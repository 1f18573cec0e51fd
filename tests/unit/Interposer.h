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
// Each call is logged as "call <n> <function>", the refused one with " fails" after it.
void Begin(long point, void (*log)(const char* line));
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

// The error whose words a box gives when function was refused; ERROR_SUCCESS when it has no row.
DWORD RefusalError(const std::string& function);

// The functions that the image (of either width) imports and that have no row in the table, each
// as "ADVAPI32.dll!RegEnumKeyExW"; the C runtime's are not the platform's. A line saying so where
// fewer than a hundred imports could be read at all.
std::vector<std::string> WithoutRow(const std::string& image);

}  // namespace interposer
