// Checksums of data carried in the image, to tell damaged bytes from intact ones.
#pragma once
#include <cstddef>
#include <cstdint>

namespace safety {

// CRC-32C (Castagnoli: polynomial 0x1EDC6F41, reflected, initial value and final XOR all ones),
// as iSCSI and ext4 use it. Computed with the processor's CRC32 instruction where it has one
// (SSE4.2), else with a table. Piece by piece: before is the CRC-32C of the bytes before these
// (0 for none), and the answer that of all of them.
std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t before = 0);
// The same, always with the table (what Crc32c does on a processor without the instruction).
std::uint32_t Crc32cByTable(const void* data, std::size_t size, std::uint32_t before = 0);

}  // namespace safety
