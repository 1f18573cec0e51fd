#!/usr/bin/env python3
"""Fails the build when the linked program does not start at its own start (WinMainCRTStartup; a
linker that misses it starts the image at its first byte), or would need the C runtime's fixing of
data imported from libraries (pseudo-relocations), which that start does not do: every such import
must then go through its import pointer instead. Reads the linker's map.

    check_start.py MAP
"""
import re
import sys

def main(path):
    text = open(path, errors="replace").read()
    if not re.search(r"^\s+0x0*[1-9a-f][0-9a-f]*\s+_?WinMainCRTStartup$", text, re.M):
        sys.exit("%s: the program's start, WinMainCRTStartup, is not in the image" % path)
    m = re.search(r"^\s+0x([0-9a-f]+)\s+__rt_psrelocs_size = ", text, re.M)
    if not m:
        sys.exit("%s: the linker's map does not give the size of the pseudo-relocation list" % path)
    size = int(m.group(1), 16)
    if size:
        sys.exit("%s: %d bytes of pseudo-relocations, which the program's start does not apply: an "
                 "import of data, or of a function that its import library exports as data, needs "
                 "the program's own definition or its import pointer" % (path, size))

if __name__ == "__main__":
    main(sys.argv[1])
