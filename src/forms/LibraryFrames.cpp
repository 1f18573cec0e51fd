// Linked into the i686 program only, whose compiler unwinds C++ exceptions by the DWARF frame
// descriptions in the image's .eh_frame section (x86_64 unwinds through the platform's tables).
//
// The unwinder asks, for each frame it passes, which description covers the frame's code address.
// The runtime's own answer comes from a registry that the C runtime's start fills with each
// table, and that sorts every table for a binary search, with a lock, an allocation and a fallback
// search for that: some 10 KB of the image. This program has one table, its image's own section
// (found through the image's headers), and raises an exception only on a failure that ends in a
// message to the user, so this answers the same question by walking that section from its start,
// as each question comes (a few microseconds for this image's some 700 descriptions).
//
// The table's format is the one the compiler writes: records of a 4-byte length (0 ends the
// table), then a 4-byte identifier (0 for a common information entry, otherwise the distance
// back to the entry that the frame description uses), then the record's fields. A record this
// code cannot read is passed over, never guessed at: its code addresses are then not found, and
// the unwinder ends the program, as for any frame without a description.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// How an address field is encoded (the low four bits: its format; the next three: what it is
// relative to; the top bit: the field holds the address of the value).
enum : unsigned char {
    EncAbsolute = 0x00, EncUleb128 = 0x01, EncUdata2 = 0x02, EncUdata4 = 0x03, EncUdata8 = 0x04,
    EncSleb128 = 0x09, EncSdata2 = 0x0a, EncSdata4 = 0x0b, EncSdata8 = 0x0c,
    EncPcRelative = 0x10, EncAligned = 0x50, EncIndirect = 0x80, EncOmit = 0xff,
};

// The image's table: its section, found by the name the linker gives it (section names in an
// image's headers are cut to eight characters).
struct Table {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
};

extern "C" const IMAGE_DOS_HEADER __ImageBase;

Table ImageTable() {
    const auto* base = reinterpret_cast<const unsigned char*>(&__ImageBase);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        if (std::memcmp(section->Name, ".eh_fram", 8) == 0)
            return Table{base + section->VirtualAddress, base + section->VirtualAddress + section->Misc.VirtualSize};
    }
    return Table{};
}

std::uint32_t Read32(const unsigned char* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Reads a LEB128 number's bits; the count of bits read and the last byte tell a signed reader
// where its sign is.
const unsigned char* ReadLeb(const unsigned char* p, std::uintptr_t& bits, unsigned& shift, unsigned char& last) {
    bits = 0;
    shift = 0;
    do {
        last = *p++;
        if (shift < 8 * sizeof bits) bits |= std::uintptr_t(last & 0x7f) << shift;
        shift += 7;
    } while (last & 0x80);
    return p;
}

const unsigned char* ReadUleb(const unsigned char* p, std::uintptr_t& value) {
    unsigned shift;
    unsigned char last;
    return ReadLeb(p, value, shift, last);
}

const unsigned char* ReadSleb(const unsigned char* p, std::intptr_t& value) {
    std::uintptr_t bits;
    unsigned shift;
    unsigned char last;
    p = ReadLeb(p, bits, shift, last);
    if (shift < 8 * sizeof bits && (last & 0x40)) bits |= ~std::uintptr_t(0) << shift;
    value = std::intptr_t(bits);
    return p;
}

// Reads a value of the format in the encoding's low four bits, as it stands. Returns the byte
// after it, or nullptr for a format that is not known.
const unsigned char* ReadFormat(unsigned char encoding, const unsigned char* p, std::uintptr_t& value) {
    switch (encoding & 0x0f) {
    case EncAbsolute: { std::uintptr_t v; std::memcpy(&v, p, sizeof v); value = v; return p + sizeof v; }
    case EncUleb128: return ReadUleb(p, value);
    case EncSleb128: { std::intptr_t v; p = ReadSleb(p, v); value = std::uintptr_t(v); return p; }
    case EncUdata2: { std::uint16_t v; std::memcpy(&v, p, 2); value = v; return p + 2; }
    case EncSdata2: { std::int16_t v; std::memcpy(&v, p, 2); value = std::uintptr_t(std::intptr_t(v)); return p + 2; }
    case EncUdata4: { std::uint32_t v; std::memcpy(&v, p, 4); value = v; return p + 4; }
    case EncSdata4: { std::int32_t v; std::memcpy(&v, p, 4); value = std::uintptr_t(std::intptr_t(v)); return p + 4; }
    case EncUdata8: case EncSdata8: { std::uint64_t v; std::memcpy(&v, p, 8); value = std::uintptr_t(v); return p + 8; }
    default: return nullptr;
    }
}

// Reads an encoded address: the value, made absolute where it is relative to its own place (the
// unwinder is told that the text and data bases are 0, so those relative forms stand as read).
const unsigned char* ReadAddress(unsigned char encoding, const unsigned char* p, std::uintptr_t& value) {
    if ((encoding & 0x70) == EncAligned) {
        const std::uintptr_t a = sizeof(void*);
        p = reinterpret_cast<const unsigned char*>((reinterpret_cast<std::uintptr_t>(p) + a - 1) & ~(a - 1));
        encoding = EncAbsolute;
    }
    const unsigned char* field = p;
    p = ReadFormat(encoding, p, value);
    if (!p || value == 0) return p;
    if ((encoding & 0x70) == EncPcRelative) value += reinterpret_cast<std::uintptr_t>(field);
    if (encoding & EncIndirect) value = *reinterpret_cast<const std::uintptr_t*>(value);
    return p;
}

// The encoding of the code addresses in the frame descriptions that use this common entry, or
// EncOmit where the entry cannot be read.
unsigned char AddressEncoding(const unsigned char* cie) {
    const unsigned char* p = cie + 8;
    const unsigned char version = *p++;
    const char* augmentation = reinterpret_cast<const char*>(p);
    p += std::strlen(augmentation) + 1;
    std::uintptr_t skip;
    std::intptr_t dataAlignment;
    p = ReadUleb(p, skip);           // code alignment
    p = ReadSleb(p, dataAlignment);  // data alignment
    if (version == 1) ++p; else p = ReadUleb(p, skip);  // return address register
    if (augmentation[0] == '\0') return EncAbsolute;
    if (augmentation[0] != 'z') return EncOmit;
    p = ReadUleb(p, skip);  // the augmentation data's length
    for (const char* a = augmentation + 1; *a; ++a) {
        switch (*a) {
        case 'R': return *p;
        case 'L': ++p; break;
        case 'P': {
            const unsigned char encoding = *p++;
            if ((encoding & 0x70) == EncAligned) return EncOmit;
            std::uintptr_t personality;
            p = ReadFormat(encoding & 0x0f, p, personality);
            if (!p) return EncOmit;
            break;
        }
        case 'S': case 'B': break;
        default: return EncOmit;
        }
    }
    return EncAbsolute;
}

}  // namespace

extern "C" {

// The unwinder's question and answer: the description covering pc, and its function's start.
struct FrameBases {
    const void* text;
    const void* data;
    const void* function;
};

const void* _Unwind_Find_FDE(const void* pc, FrameBases* bases) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pc);
    static const Table table = ImageTable();
    for (const unsigned char* record = table.begin; table.end - record >= 8;) {
        const std::uint32_t length = Read32(record);
        if (length == 0 || length > std::uint32_t(table.end - record) - 4) break;
        const std::uint32_t cieDistance = Read32(record + 4);
        if (cieDistance != 0 && cieDistance <= std::uint32_t(record + 4 - table.begin)) {
            const unsigned char* cie = record + 4 - cieDistance;
            const unsigned char encoding = AddressEncoding(cie);
            std::uintptr_t begin = 0, range = 0;
            const unsigned char* p = nullptr;
            if (encoding != EncOmit) p = ReadAddress(encoding, record + 8, begin);
            if (p) p = ReadFormat(encoding & 0x0f, p, range);
            // A description whose function the linker dropped starts at 0.
            if (p && begin != 0 && address - begin < range) {
                bases->text = nullptr;
                bases->data = nullptr;
                bases->function = reinterpret_cast<const void*>(begin);
                return record;
            }
        }
        record += 4 + length;
    }
    return nullptr;
}

}  // extern "C"
