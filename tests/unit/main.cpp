#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mainUnit.h"
#include "runtime/Failures.h"
#include "unit/Interposer.h"

namespace failures {
int RunFlow(const char* mode, long failing, const char* log);
}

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
    // The program's window as the program makes it (its staging folder made by the show), and
    // then an allocation that fails: see AllocationTest.cpp. "--allocation-fails": one fails, as
    // one too large for what is left fails, and those after it are served; "--memory-gone":
    // every one fails from there on; "--reserve-gone": so too, with the memory set aside for the
    // end used up before.
    // "--allocation-untold": one fails, and the system's text for it cannot be had either.
    const bool untold = argc == 2 && std::strcmp(argv[1], "--allocation-untold") == 0;
    const bool once = untold || (argc == 2 && std::strcmp(argv[1], "--allocation-fails") == 0);
    const bool reserveGone = argc == 2 && std::strcmp(argv[1], "--reserve-gone") == 0;
    if (once || reserveGone || (argc == 2 && std::strcmp(argv[1], "--memory-gone") == 0)) {
        if (forms::Application->CreateForm(Form1)) return 2;
        Form1->Show();
        forms::Application->ProcessMessages();
        if (reserveGone) {
            runtime::TReserveOpen open;
            for (std::size_t block : {4096, 256, 16})
                while (runtime::FromReserve(block)) {
                }
        }
        static void* (*const served)(std::size_t) = runtime::Allocate;
        if (once)
            runtime::Allocate = [](std::size_t) -> void* {
                runtime::Allocate = served;
                return nullptr;
            };
        else
            runtime::Allocate = [](std::size_t) -> void* { return nullptr; };
        if (untold) {
            // The first platform call from here on is the end's asking for the system's text.
            interposer::Install();
            interposer::Begin(1, 0, [](const char*) {});
        }
        std::string* grown = new std::string(4096, 'x');  // ends in the program's one place for failures
        return grown->empty() ? 3 : 4;                   // never reached
    }
    // "--reserve-fill N": the memory set aside for the end, taken by one block of N bytes and then
    // asked for one byte at a time until it refuses (see AllocationTest.cpp). Exit code 10 and
    // the number of those bytes served, each inside the reserve; 1 for a block served outside it.
    if (argc == 3 && std::strcmp(argv[1], "--reserve-fill") == 0) {
        runtime::TReserveOpen open;
        const std::size_t first = std::strtoul(argv[2], nullptr, 10);
        char* block = static_cast<char*>(runtime::FromReserve(first));
        if (!block || !runtime::InReserve(block) || !runtime::InReserve(block + first - 1)) return 1;
        int more = 0;
        for (; more < 100 && (block = static_cast<char*>(runtime::FromReserve(1))); ++more)
            if (!runtime::InReserve(block)) return 1;
        return 10 + more;
    }
    // The program's flow with one allocation or seam call failing: see FailuresInTurn.cpp.
    if (argc == 5 && std::strcmp(argv[1], "--failures-in-turn") == 0)
        return failures::RunFlow(argv[2], std::strtol(argv[3], nullptr, 10), argv[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
