/*
 * Computes CRC-32C with either the processor's instruction or a 256-entry table. Both loops work
 * on the raw register, and the two public functions do the inversions around them. Crc32c picks
 * its loop on the first call and keeps to it.
 */
#include "safety/KitCheck.h"

#include <cpuid.h>
#include <nmmintrin.h>

#include <cstring>

namespace safety {

namespace {

// Eight bytes per instruction (four on i686) while they last, then byte by byte.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cInstruction(const unsigned char* p, std::size_t n, std::uint32_t crc) {
#if defined(__x86_64__)
    std::uint64_t wide = crc;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        // Copied, since p may not be aligned for a wide load.
        std::memcpy(&word, p, 8);
        wide = _mm_crc32_u64(wide, word);
    }
    crc = static_cast<std::uint32_t>(wide);
#else
    for (; n >= 4; p += 4, n -= 4) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        crc = _mm_crc32_u32(crc, word);
    }
#endif
    for (; n; ++p, --n) crc = _mm_crc32_u8(crc, *p);
    return crc;
}

std::uint32_t Crc32cTable(const unsigned char* p, std::size_t n, std::uint32_t crc) {
    static std::uint32_t table[256];
    if (!table[1]) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // The mask is all ones when the low bit is set, else zero: 2 becomes 1, and 1 becomes
            // 0x82F63B78.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1)));
            table[i] = c;
        }
    }
    for (; n; ++p, --n) crc = table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool HasCrc32Instruction() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_2);
}

}  // namespace

std::uint32_t Crc32cByTable(const void* data, std::size_t size, std::uint32_t before) {
    // ~before undoes the previous piece's final inversion; 0 gives the all-ones start, and a size
    // of 0 returns before unchanged.
    return ~Crc32cTable(static_cast<const unsigned char*>(data), size, ~before);
}

std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t before) {
    static const bool instruction = HasCrc32Instruction();
    auto p = static_cast<const unsigned char*>(data);
    return ~(instruction ? Crc32cInstruction(p, size, ~before) : Crc32cTable(p, size, ~before));
}

}  // namespace safety
