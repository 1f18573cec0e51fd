#!/usr/bin/env python3
"""Packs a resource for the image with LZNT1, the compression that the platform's own
RtlDecompressBuffer unpacks: its unpacked size (4 bytes, little-endian), then the LZNT1 stream.
The same input always gives the same bytes.
    python3 tools/pack_resource.py INPUT OUTPUT"""
import struct
import sys

CHUNK = 4096


def compress_chunk(data):
    """One chunk of at most 4096 bytes: groups of eight tokens behind a flag byte; a token is a
    literal byte or a copy (offset, length), whose bits split by how far into the chunk it is."""
    out = bytearray()
    pos, n = 0, len(data)
    while pos < n:
        flags, group = 0, bytearray()
        for bit in range(8):
            if pos >= n:
                break
            length_bits, i = 12, pos - 1
            while i >= 0x10:
                length_bits -= 1
                i >>= 1
            max_length, max_offset = (1 << length_bits) + 2, 1 << (16 - length_bits)
            best_length = best_offset = 0
            for start in range(pos - 1, max(0, pos - max_offset) - 1, -1):
                length = 0
                while length < max_length and pos + length < n and data[start + length] == data[pos + length]:
                    length += 1
                if length > best_length:
                    best_length, best_offset = length, pos - start
                    if length == max_length:
                        break
            if best_length >= 3:
                group += struct.pack("<H", ((best_offset - 1) << length_bits) | (best_length - 3))
                flags |= 1 << bit
                pos += best_length
            else:
                group.append(data[pos])
                pos += 1
        out.append(flags)
        out += group
    return bytes(out)


def compress(data):
    out = bytearray()
    for at in range(0, len(data), CHUNK):
        chunk = data[at:at + CHUNK]
        packed = compress_chunk(chunk)
        if len(packed) < len(chunk):
            out += struct.pack("<H", 0xB000 | (len(packed) - 1)) + packed
        else:  # stored as it is
            out += struct.pack("<H", 0x3000 | (len(chunk) - 1)) + chunk
    return bytes(out)


def main(source, output):
    data = open(source, "rb").read()
    with open(output, "wb") as f:
        f.write(struct.pack("<I", len(data)) + compress(data))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
