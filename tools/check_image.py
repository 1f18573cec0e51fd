#!/usr/bin/env python3
"""Fails the build, naming the reason, when the linked program breaks an assumption of its own
start (src/runtime/ProgramStart.cpp), which does less than the C runtime's start did. Reads the
linker's map and the image's own headers.

    check_image.py MAP IMAGE

- The image starts at the program's own start, WinMainCRTStartup (a linker that misses it starts
  the image at its first byte).
- No thread callbacks: no TLS directory and no callback of the C runtime's thread support (the
  start sets up no thread-local storage, and the loader would run such a callback).
- No initialisers in the C runtime's tables (.CRT$XI*, .CRT$XC*, .CRT$XP*, .CRT$XT*): the start
  runs the compiler's static constructors (.ctors, .dtors) and nothing of those tables.
- Nothing uses the C runtime's argument data (__argc, __argv, _acmdln, environ, the functions
  that fill them): the start never prepares it.
- No pseudo-relocations: the start does not fix data imported from libraries.
- No C++ exception machinery: no unwinder and no runtime for throwing and catching (the program
  is built without exceptions, and nothing may bring them back).
"""
import re
import struct
import sys

ARGUMENT_DATA = ("__argc", "__argv", "__wargv", "_acmdln", "_wcmdln", "__getmainargs", "__wgetmainargs",
                 "__p___argc", "__p___argv", "__p___wargv", "__p__acmdln", "_environ", "__initenv", "__p__environ",
                 "_wenviron", "__winitenv")
EXCEPTION_MACHINERY = ("_Unwind_RaiseException", "_Unwind_Resume", "_Unwind_Find_FDE", "__cxa_throw",
                       "__cxa_begin_catch", "__gxx_personality_v0", "__gxx_personality_seh0", "__cxa_get_globals")


def fail(path, reason):
    sys.exit("%s: %s" % (path, reason))


def defined(text, name):
    """The address the map gives a symbol of that name (with or without the i386 underscore)."""
    m = re.search(r"^\s+0x([0-9a-f]+)\s+_?%s$" % re.escape(name), text, re.M)
    return int(m.group(1), 16) if m else None


def header(image):
    data = open(image, "rb").read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    wide = magic == 0x20B
    entry = struct.unpack_from("<I", data, pe + 24 + 16)[0]
    base = struct.unpack_from("<Q" if wide else "<I", data, pe + 24 + (24 if wide else 28))[0]
    directories = pe + 24 + (112 if wide else 96)
    tls_rva, tls_size = struct.unpack_from("<II", data, directories + 9 * 8)
    return entry + base, tls_size


def main(map_path, image):
    text = open(map_path, errors="replace").read()
    start = defined(text, "WinMainCRTStartup")
    if start is None:
        fail(map_path, "the program's start, WinMainCRTStartup, is not in the image")
    entry, tls_size = header(image)
    if entry != start:
        fail(image, "the image starts at 0x%x, not at the program's start, WinMainCRTStartup (0x%x)" % (entry, start))
    callbacks = re.search(r"^ \.CRT\$XL[A-Z]*\s+0x[0-9a-f]+\s+0x0*[1-9a-f]", text, re.M)
    if (tls_size or callbacks or re.search(r"^\s*\.tls\s+0x[0-9a-f]+\s+0x0*[1-9a-f]", text, re.M) or
            defined(text, "__xl_a") is not None):
        fail(image, "a thread callback (a TLS directory or the C runtime's thread support), which the program's "
                    "start does not set up")
    for m in re.finditer(r"^ (\.CRT\$X[ICPT][A-Z]*)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", text, re.M):
        if int(m.group(2), 16):
            fail(map_path, "an initialiser in the C runtime's table %s (from %s), which the program's start does "
                           "not run" % (m.group(1), m.group(3)))
    for name in ARGUMENT_DATA:
        if re.search(r"\b_{0,2}imp_{1,2}%s\b|^\s+0x[0-9a-f]+\s+_?%s$" % (re.escape(name), re.escape(name)), text, re.M):
            fail(map_path, "%s, the C runtime's argument data, which the program's start never prepares" % name)
    m = re.search(r"^\s+0x([0-9a-f]+)\s+__rt_psrelocs_size = ", text, re.M)
    if not m:
        fail(map_path, "the linker's map does not give the size of the pseudo-relocation list")
    if int(m.group(1), 16):
        fail(map_path, "%d bytes of pseudo-relocations, which the program's start does not apply: an import of "
                       "data, or of a function that its import library exports as data, needs the program's own "
                       "definition or its import pointer" % int(m.group(1), 16))
    for name in EXCEPTION_MACHINERY:
        if defined(text, name) is not None:
            fail(map_path, "%s, C++ exception machinery, which the program is built without" % name)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
