// Where the failures end that no caller can be answered about: an allocation that fails, and the
// standard library's own errors (a string or vector grown past its limit). The program is built
// without C++ exceptions, so nothing unwinds: each ends in the program's one place for failures.
#pragma once
#include <cstddef>

namespace runtime {

// The error report's box with the platform's text for error, what the close clears, and the end
// of the program with exit code 1: through AbandonHandler, which the application object sets when
// it is made (before that, the platform's text in a box of its own and the end). Never returns.
[[noreturn]] void Abandon(unsigned long error);
extern void (*AbandonHandler)(unsigned long error);  // never returns

// How operator new takes memory (the C runtime's malloc). Tests replace it to make an allocation
// fail.
extern void* (*Allocate)(std::size_t size);

}  // namespace runtime
