#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "support/Driver.h"

int main(int argc, char** argv) {
    // The tests measure the program's windows from outside. Windows (and Wine from 10 on) gives a
    // process that is not aware of the screen's density other windows' sizes scaled to 96 dpi:
    // this one is aware per monitor, as the program is.
    using SetAwarenessFn = BOOL(WINAPI*)(HANDLE);
    const auto setAwareness = reinterpret_cast<SetAwarenessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDpiAwarenessContext")));
    const HANDLE perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (!setAwareness || !setAwareness(perMonitorV2)) SetProcessDPIAware();
    ::testing::InitGoogleTest(&argc, argv);
    // The same tests drive the x86_64 and the i686 images: say which, so that a failure names it.
    std::printf("driving %s (%u-bit tests) and %s\n", driver::InstallExe().c_str(),
                static_cast<unsigned>(sizeof(void*) * 8), driver::ProbeInstallExe().c_str());
    return RUN_ALL_TESTS();
}
