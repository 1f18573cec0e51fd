// The memory set aside for the end of a failure: a block of the image's own (uninitialised data,
// so it costs the file nothing), served from its start on. Nothing here allocates or fails.
#include "runtime/Failures.h"

namespace runtime {

namespace {

// Enough for the close's clearing of the kit's folder with everything the heap refuses: its paths,
// the lists of its entries, the queued work read from the registry.
constexpr std::size_t kReserveSize = 64 * 1024;
// Each block starts with its own length, and every block is aligned as malloc's are.
constexpr std::size_t kAlignment = 16;

alignas(kAlignment) unsigned char reserve[kReserveSize];
std::size_t taken = 0;
int openScopes = 0;
bool ranOut = false;

}  // namespace

TReserveOpen::TReserveOpen() { ++openScopes; }
TReserveOpen::~TReserveOpen() { --openScopes; }

void* FromReserve(std::size_t size) {
    if (!Ending() && openScopes == 0) return nullptr;
    const std::size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
    // What is left after the block's length, counted so that nothing wraps: a full reserve has
    // no room left for even the length of a block.
    const std::size_t left = kReserveSize - taken;
    if (rounded < size || left < kAlignment || rounded > left - kAlignment) return nullptr;
    unsigned char* block = reserve + taken;
    *reinterpret_cast<std::size_t*>(block) = kAlignment + rounded;
    taken += kAlignment + rounded;
    ranOut = true;
    return block + kAlignment;
}

bool InReserve(const void* memory) {
    const unsigned char* at = static_cast<const unsigned char*>(memory);
    return at >= reserve && at < reserve + kReserveSize;
}

void GiveBack(void* memory) {
    unsigned char* block = static_cast<unsigned char*>(memory) - kAlignment;
    if (block + *reinterpret_cast<const std::size_t*>(block) == reserve + taken)
        taken = static_cast<std::size_t>(block - reserve);
}

bool MemoryRanOut() { return ranOut; }

}  // namespace runtime
