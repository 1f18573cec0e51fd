#!/usr/bin/env python3
"""Finishes a linked PE image's header, before it is signed. The image is to be run from memory
only: its header asks the system to copy it to the paging file when it is started from a network
or removable medium (IMAGE_FILE_NET_RUN_FROM_SWAP, IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP), so that
whoever serves the medium cannot hand different bytes later, when the system reads a page of it
again. It is reproducible: its time stamp becomes SOURCE_DATE_EPOCH when that is set (the usual
convention for reproducible builds), else 0, and its checksum is recomputed for the bytes as they
then are.

    pe_stamp.py IMAGE          stamp IMAGE in place
    pe_stamp.py --check IMAGE  exit 0 when IMAGE's checksum is right for its bytes
"""
import mmap
import os
import struct
import sys


def header_offsets(data):
    if data[:2] != b"MZ":
        raise ValueError("not a PE image")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    # Characteristics and TimeDateStamp in the file header; CheckSum at offset 64 of the optional
    # header (PE32 and PE32+).
    return pe + 22, pe + 8, pe + 24 + 64


RUN_FROM_SWAP = 0x0400 | 0x0800  # IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP | IMAGE_FILE_NET_RUN_FROM_SWAP


CHUNK = 16 << 20  # even: every chunk starts on a 16-bit word


def checksum(data, checksum_at):
    """The image checksum: 16-bit one's-complement-style sum of the file, its own field left out,
    folded to 16 bits, plus the file's length.

    Folding keeps the sum's remainder by 0xFFFF, and 0x10000 leaves a remainder of 1 by 0xFFFF:
    so the words' sum folds to the remainder of the file read as one little-endian number, and
    that is the sum of its chunks' remainders (linear time, a chunk's memory at a time). A
    remainder of 0 folds to 0xFFFF, since an image is never all zeros."""
    view = memoryview(data)
    total = 0
    for at in range(0, len(data), CHUNK):
        total += int.from_bytes(view[at:at + CHUNK], "little") % 0xFFFF
    field = struct.unpack_from("<H", data, checksum_at)[0] + struct.unpack_from("<H", data, checksum_at + 2)[0]
    folded = (total - field) % 0xFFFF or 0xFFFF
    return (folded + len(data)) & 0xFFFFFFFF


def main(argv):
    check = argv[1:2] == ["--check"]
    path = argv[-1]
    with open(path, "r+b" if not check else "rb") as f:
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ if check else mmap.ACCESS_WRITE)
        try:
            characteristics_at, stamp_at, checksum_at = header_offsets(data)
            if check:
                return 0 if struct.unpack_from("<I", data, checksum_at)[0] == checksum(data, checksum_at) else 1
            epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
            stamp = int(epoch) if epoch.strip() else 0
            if not 0 <= stamp <= 0xFFFFFFFF:
                raise ValueError("SOURCE_DATE_EPOCH does not fit the PE header's 32-bit time stamp: %s" % epoch)
            # Only three header fields change: the image is never read into memory whole.
            characteristics = struct.unpack_from("<H", data, characteristics_at)[0]
            struct.pack_into("<H", data, characteristics_at, characteristics | RUN_FROM_SWAP)
            struct.pack_into("<I", data, stamp_at, stamp)
            struct.pack_into("<I", data, checksum_at, checksum(data, checksum_at))
            data.flush()
        finally:
            data.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
