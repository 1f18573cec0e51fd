// Linked into the program only, in place of the C++ runtime's versions of these functions.
//
// The standard library reports its own errors (an allocation too large, a string or vector grown
// past its limit, an index out of range, an empty std::function called, a pure virtual function
// called) through these functions. The runtime's versions throw, and with them come its
// machinery for throwing and catching and the unwinder: this program, built without exceptions,
// ends each in its one place for failures instead, with the platform's text for the kind of
// failure.
#include <windows.h>

#include <bits/functexcept.h>

#include "runtime/Failures.h"

namespace std {

void __throw_bad_alloc() { runtime::Abandon(ERROR_NOT_ENOUGH_MEMORY); }
void __throw_bad_array_new_length() { runtime::Abandon(ERROR_NOT_ENOUGH_MEMORY); }
void __throw_length_error(const char*) { runtime::Abandon(ERROR_NOT_ENOUGH_MEMORY); }
void __throw_bad_function_call() { runtime::Abandon(ERROR_INVALID_FUNCTION); }
void __throw_logic_error(const char*) { runtime::Abandon(ERROR_INVALID_PARAMETER); }
void __throw_out_of_range_fmt(const char*, ...) { runtime::Abandon(ERROR_INVALID_PARAMETER); }

}  // namespace std

extern "C" void __cxa_pure_virtual() { runtime::Abandon(ERROR_INVALID_FUNCTION); }
