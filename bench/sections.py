#!/usr/bin/env python3
"""Where the bytes of a PE image go, by section, from its own headers: the room each section takes
in the file (its contents, and the padding up to the file alignment), and the headers.
    python3 bench/sections.py IMAGE [KIT_BYTES]
With KIT_BYTES, that much is taken out of read-only data and shown on its own."""
import struct
import sys

NAMES = {
    ".text": "code",
    ".eh_fram": "unwind tables (.eh_frame)",
    ".rdata": "read-only data",
    ".data": "data",
    ".idata": "import tables",
    ".rsrc": "resources",
    ".reloc": "relocations",
    ".CRT": "start-up tables (.CRT)",
    ".tls": "thread-local data (.tls)",
}


def main(path, kit):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    headers = struct.unpack_from("<I", data, pe + 24 + 60)[0]  # SizeOfHeaders
    rows = [("headers", headers, 0)]
    at = pe + 24 + optional
    end = headers
    for _ in range(count):
        name = data[at:at + 8].rstrip(b"\0").decode()
        virtual_size, _, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
        if raw_size:
            used = min(virtual_size, raw_size)
            if name == ".rdata" and kit:
                rows.append(("the kit's bytes", kit, 0))
                used -= kit
            rows.append((NAMES.get(name, name), used, raw_size - min(virtual_size, raw_size)))
            end = max(end, raw_at + raw_size)
        at += 40
    if len(data) > end:
        rows.append(("after the sections (a signature)", len(data) - end, 0))
    for label, used, padding in sorted(rows, key=lambda r: -r[1]):
        print("| %s | %d | %d |" % (label, used, padding))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
