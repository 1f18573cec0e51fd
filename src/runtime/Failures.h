// Where the failures end that no caller can be answered about: an allocation that fails, and the
// standard library's own errors (a string or vector grown past its limit). The program is built
// without C++ exceptions, so nothing unwinds: each ends in the program's one place for failures.
#pragma once
#include <cstddef>

namespace runtime {

// The error report's box with the platform's text for error, what the close clears, and the end
// of the program with exit code 1: through AbandonHandler, which the application object sets when
// it is made (before that, the platform's text in a box of its own and the end). Never returns.
// Ends once: a failure met on the way ends the program at once.
[[noreturn]] void Abandon(unsigned long error);
extern void (*AbandonHandler)(unsigned long error);  // never returns

// True from the moment Abandon begins: the program is ending, and its windows run none of its
// code any more (a box's loop hands them messages, and nothing of theirs may start a second end).
bool Ending();

// How operator new takes memory: null, the C runtime's malloc. Tests set it to make an allocation
// fail.
extern void* (*Allocate)(std::size_t size);

// Memory set aside in the image for the end of a failure, so that what the close clears is
// cleared when memory is really gone. It serves an allocation that the heap refuses from the
// moment Abandon begins, and while a TReserveOpen lives (the close's own clearing, which then
// runs to its end). Served blocks are given back when freed in the reverse order of their
// serving; others stay taken until the end.
class TReserveOpen {
public:
    TReserveOpen();
    ~TReserveOpen();
    TReserveOpen(const TReserveOpen&) = delete;
    TReserveOpen& operator=(const TReserveOpen&) = delete;
};
// A block of size from the reserve where it serves now and has room; null otherwise. Sets
// MemoryRanOut when it serves one.
void* FromReserve(std::size_t size);
// True for memory that FromReserve served; GiveBack returns it.
bool InReserve(const void* memory);
void GiveBack(void* memory);
// True once the reserve has served an allocation that the heap refused.
bool MemoryRanOut();

}  // namespace runtime
