// CRC-32C against published test vectors (RFC 3720, B.4, and the common check value), both ways.
#include <gtest/gtest.h>

#include <string>

#include "safety/KitCheck.h"

namespace {

TEST(Crc32c, PublishedVectorsByInstructionAndByTable) {
    std::string ascending(32, '\0'), descending(32, '\0');
    for (int i = 0; i < 32; ++i) {
        ascending[i] = static_cast<char>(i);
        descending[i] = static_cast<char>(31 - i);
    }
    const struct { std::string data; std::uint32_t crc; } vectors[] = {
        {"123456789", 0xE3069283u},
        {std::string(32, '\0'), 0x8A9136AAu},
        {std::string(32, '\xFF'), 0x62A8AB43u},
        {ascending, 0x46DD794Eu},
        {descending, 0x113FDB5Cu},
        {"", 0u},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(safety::Crc32c(v.data.data(), v.data.size()), v.crc) << v.data.size();
        EXPECT_EQ(safety::Crc32cByTable(v.data.data(), v.data.size()), v.crc) << v.data.size();
    }
    // Lengths around the instruction's word size and odd alignments agree with the table.
    std::string text(100, '\0');
    for (int i = 0; i < 100; ++i) text[i] = static_cast<char>(i * 37 + 11);
    for (std::size_t from = 0; from < 9; ++from)
        for (std::size_t n = 0; n + from <= text.size(); n += 7)
            EXPECT_EQ(safety::Crc32c(&text[from], n), safety::Crc32cByTable(&text[from], n)) << from << " " << n;
    // Piece by piece, split anywhere, as a large kit is checked: the same as all at once.
    for (std::size_t split = 0; split <= text.size(); split += 13) {
        const std::uint32_t whole = safety::Crc32c(text.data(), text.size());
        EXPECT_EQ(safety::Crc32c(&text[split], text.size() - split, safety::Crc32c(text.data(), split)), whole) << split;
        EXPECT_EQ(safety::Crc32cByTable(&text[split], text.size() - split, safety::Crc32cByTable(text.data(), split)),
                  whole) << split;
    }
}

}  // namespace
