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

// Null where there is none or it cannot be read, with the platform's reason as the last error.
const void* RawResourceData(const char* name, const char* type, DWORD* size) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, name, type);
    if (!info) return nullptr;
    HGLOBAL loaded = LoadResource(module, info);
    if (!loaded) return nullptr;
    SetLastError(ERROR_SUCCESS);
    *size = SizeofResource(module, info);
    if (!*size) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_DATA);  // there, but empty
        return nullptr;
    }
    return LockResource(loaded);
}

bool Absent(DWORD error) { return error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_NAME_NOT_FOUND; }

// A resource of type PACKED, unpacked once for the life of the process: its unpacked size (four
// bytes, little-endian), then LZNT1, which the platform unpacks. Null when there is none (absent),
// or when it cannot be read or its bytes do not unpack to that size (damaged), with the reason as
// the last error.
const void* UnpackedResourceData(const char* name, DWORD* size, bool& absent) {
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
    absent = !packed && Absent(GetLastError());
    if (!packed) return nullptr;
    const ULONG expected = packedSize < 4 ? 0 : packed[0] | (packed[1] << 8) | (packed[2] << 16) | (ULONG(packed[3]) << 24);
    if (!expected) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::vector<BYTE> bytes(expected);
    ULONG made = 0;
    const NTSTATUS status = RtlDecompressBuffer(COMPRESSION_FORMAT_LZNT1, bytes.data(), expected,
                                                const_cast<BYTE*>(packed + 4), packedSize - 4, &made);
    if (!NT_SUCCESS(status) || made != expected) {
        SetLastError(NT_SUCCESS(status) ? ERROR_INVALID_DATA : RtlNtStatusToDosError(status));
        return nullptr;
    }
    unpacked.push_back({name, std::move(bytes)});
    *size = expected;
    return unpacked.back().bytes.data();
}

}  // namespace

const void* FindResourceData(const char* name, const char* type, DWORD* size) {
    bool absent = false;
    if (const void* data = UnpackedResourceData(name, size, absent)) return data;
    return absent ? RawResourceData(name, type, size) : nullptr;
}

}  // namespace forms
