#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    // A stand-in for a setup's processes (see the started-processes tests): "--sleep MS" waits and
    // ends; "--spawn MS" starts a copy of itself that sleeps MS and ends at once itself.
    if (argc == 3 && std::strcmp(argv[1], "--sleep") == 0) {
        Sleep(std::strtoul(argv[2], nullptr, 10));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--spawn") == 0) {
        char self[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string command = std::string("\"") + self + "\" --sleep " + argv[2];
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 1;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
