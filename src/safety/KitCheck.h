// Checksums of data carried in the image, to tell damaged bytes from intact ones.
#pragma once
#include <cstddef>
#include <cstdint>

namespace safety {

// CRC-32C (Castagnoli: polynomial 0x1EDC6F41, reflected, initial value and final XOR all ones),
// as iSCSI and ext4 use it. Computed with the processor's CRC32 instruction where it has one
// (SSE4.2), else with a table.
std::uint32_t Crc32c(const void* data, std::size_t size);
// The same, always with the table (what Crc32c does on a processor without the instruction).
std::uint32_t Crc32cByTable(const void* data, std::size_t size);

}  // namespace safety
