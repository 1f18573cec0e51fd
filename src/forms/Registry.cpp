/*
 * Reads a registry value in two steps, first its size and then its bytes. Both methods work on
 * key_, which OpenKey replaces only once the new key is open, so after a failed open, reads still
 * go to the key held before.
 */
#include "forms/Registry.h"

#include <cstring>
#include <vector>

namespace forms {

bool TRegistry::OpenKey(const std::string& key, bool /*canCreate*/) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(RootKey, key.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS)
        return false;
    key_.Reset(opened);
    return true;
}

TError TRegistry::ReadString(const std::string& name, std::string& text) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    long long length = -1;
    if (RegQueryValueExA(key_.Get(), name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS)
        length = size;
    // The length stays -1 when the size query fails for whatever reason, and an empty value gives
    // 0; both count as success, before the type is checked.
    if (length <= 0) {
        text.clear();
        return TError();
    }

    std::vector<char> buffer(static_cast<std::size_t>(length));
    size = static_cast<DWORD>(length);
    // A value that grew since the size query fails here with ERROR_MORE_DATA, so it is reported,
    // not cut short.
    if (const LONG answer = RegQueryValueExA(key_.Get(), name.c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(buffer.data()), &size);
        answer != ERROR_SUCCESS)
        return ERegistryException(WithReason(Format("Failed to get data for '%s'", name), static_cast<DWORD>(answer), name));
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERegistryException(Format("Invalid data type for '%s'", name));
    // Up to the first zero byte, or the whole buffer when the value holds none. Only the bytes
    // the second read reported are looked at.
    std::size_t got = size < buffer.size() ? size : buffer.size();
    // The bytes 'a', 'b', 0 give got 3 and textLength 2; 'a', 'b' alone give 2 for both.
    const void* zero = std::memchr(buffer.data(), 0, got);
    std::size_t textLength = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer.data()) : got;
    text.assign(buffer.data(), textLength);
    return TError();
}

}  // namespace forms
