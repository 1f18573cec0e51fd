// A fixture of the image test: a thread callback, which the loader would run and the program's
// start never sets up. The build must stop on it.
#include <windows.h>

extern "C" ULONG _tls_index;  // the C runtime's thread support, and with it a TLS directory

namespace {
void NTAPI Callback(PVOID, DWORD, PVOID) { _tls_index = _tls_index; }
}  // namespace

extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK quorvane_fixture_callback = Callback;
