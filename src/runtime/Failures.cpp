// Built without link-time optimisation, as the runtime's pieces that call it are: they reach it by
// name from outside the optimised code.
#include "runtime/Failures.h"

#include <windows.h>

namespace runtime {

void (*AbandonHandler)(unsigned long error) = nullptr;

namespace {
bool ending = false;
}

bool Ending() { return ending; }

void Abandon(unsigned long error) {
    // Once only: a failure on the way of the end (the reserve used up) ends the program at once.
    if (ending) ExitProcess(1);
    ending = true;  // from here on the reserve serves what the heap refuses
    if (AbandonHandler) AbandonHandler(error);  // never returns
    // Before the program's own place for failures exists: the platform's text, and the end.
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text, nullptr);
    MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

}  // namespace runtime
