// The kit check alone: CheckPayloadFile over all ten kit files (1,185,792 bytes), timed with
// the performance counter; prints the median of 101 checks in milliseconds, and the table
// fallback's for processors without the CRC32 instruction.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "safety/KitCheck.h"
#include "mainUnit.h"

template <class F>
static double MedianMs(F check) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int round = 0; round < 101; ++round) {
        QueryPerformanceCounter(&start);
        check();
        QueryPerformanceCounter(&end);
        times.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int main() {
    std::size_t bytes = 0;
    for (const TPayloadFile& entry : PayloadFiles) bytes += entry.Size;
    // The bench's own kit is sound: each check's answer is looked at, as Install looks at it.
    volatile bool damaged = false;
    forms::TLongWork work(nullptr, "", 0);
    double instruction = MedianMs([&] { for (const TPayloadFile& entry : PayloadFiles) damaged = damaged || CheckPayloadFile(entry, work); });
    volatile std::uint32_t sink = 0;
    double table = MedianMs([&] { for (const TPayloadFile& entry : PayloadFiles) sink = sink + safety::Crc32cByTable(entry.Bytes, entry.Size); });
    if (damaged) return 1;
    std::printf("| the kit check alone (%zu bytes, CRC-32C) | %.2f ms (by table: %.2f ms) |\n", bytes, instruction, table);
    return 0;
}
