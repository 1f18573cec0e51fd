// The image's resource data, packed ones unpacked once.
#include "forms/Resources.h"

#include <winternl.h>

#include <string>
#include <vector>

namespace forms {

// The platform's decompression (ntdll, on every Windows NT).
extern "C" NTSTATUS NTAPI RtlDecompressBuffer(USHORT format, PUCHAR unpacked, ULONG unpackedSize, PUCHAR packed,
                                              ULONG packedSize, PULONG made);

namespace {

const void* RawResourceData(const char* name, const char* type, DWORD* size) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, name, type);
    if (!info) return nullptr;
    HGLOBAL loaded = LoadResource(module, info);
    if (!loaded) return nullptr;
    *size = SizeofResource(module, info);
    return LockResource(loaded);
}

// A resource of type PACKED, unpacked once for the life of the process: its unpacked size (four
// bytes, little-endian), then LZNT1, which the platform unpacks. Null when there is none, or
// when its bytes do not unpack to that size (damaged).
const void* UnpackedResourceData(const char* name, DWORD* size) {
    struct Unpacked {
        std::string name;
        std::vector<BYTE> bytes;
    };
    static std::vector<Unpacked> unpacked;
    for (const Unpacked& u : unpacked) {
        if (u.name == name) {
            *size = static_cast<DWORD>(u.bytes.size());
            return u.bytes.data();
        }
    }
    DWORD packedSize = 0;
    auto packed = static_cast<const BYTE*>(RawResourceData(name, "PACKED", &packedSize));
    if (!packed || packedSize < 4) return nullptr;
    const ULONG expected = packed[0] | (packed[1] << 8) | (packed[2] << 16) | (ULONG(packed[3]) << 24);
    std::vector<BYTE> bytes(expected);
    ULONG made = 0;
    if (!expected ||
        !NT_SUCCESS(RtlDecompressBuffer(COMPRESSION_FORMAT_LZNT1, bytes.data(), expected, const_cast<BYTE*>(packed + 4),
                                        packedSize - 4, &made)) ||
        made != expected)
        return nullptr;
    unpacked.push_back({name, std::move(bytes)});
    *size = expected;
    return unpacked.back().bytes.data();
}

}  // namespace

const void* FindResourceData(const char* name, const char* type, DWORD* size) {
    if (const void* data = UnpackedResourceData(name, size)) return data;
    return RawResourceData(name, type, size);
}

}  // namespace forms
