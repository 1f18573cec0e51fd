// The setup kit carried in the program's image.
#pragma once
#include <cstddef>
#include <cstdint>

struct TPayloadFile {
    const char* Name;            // bare file name, written as it stands
    const unsigned char* Bytes;  // the whole file, constant data of the image
    std::size_t Size;            // always the length of Bytes
    std::uint32_t Crc32c;        // CRC-32C of Bytes, made by the build from the kit's file
};

constexpr std::size_t PayloadFileCount = 10;

// The kit's files in write order. Laid out by the build beside the kit's bytes (tools/embed_kit),
// as this struct lays it out on each architecture.
extern const TPayloadFile PayloadFiles[PayloadFileCount];
static_assert(sizeof(TPayloadFile) == (sizeof(void*) == 8 ? 32 : 16), "PayloadFiles is laid out by the embedder");
