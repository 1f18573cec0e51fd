#include <gtest/gtest.h>

#include <cstdio>

#include "support/Driver.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The same tests drive the x86_64 and the i686 images: say which, so that a failure names it.
    std::printf("driving %s (%u-bit tests) and %s\n", driver::InstallExe().c_str(),
                static_cast<unsigned>(sizeof(void*) * 8), driver::ProbeInstallExe().c_str());
    return RUN_ALL_TESTS();
}
