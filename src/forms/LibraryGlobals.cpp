// Linked into the program only (the test executables keep the library's own version).
//
// The C++ runtime keeps, for each thread, the exceptions being handled and the number not yet
// caught, and finds that record through these two functions. The library's versions keep it in
// emulated thread-local storage, which brings that emulation and its thread primitives into the
// image (some 2 KB). This program runs its C++ code on one thread only (the window's), so one
// record serves.
namespace {
// The record's layout is the runtime's: the exceptions caught, then the count of those not yet
// caught; the room after them is left zero.
struct ExceptionGlobals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
    void* reserved[2];
} globals;
}  // namespace

extern "C" {
void* __cxa_get_globals() noexcept { return &globals; }
void* __cxa_get_globals_fast() noexcept { return &globals; }
}
