#!/usr/bin/env python3
"""Makes a stand-in kit of about SIZE bytes: the ten stand-in files, with _setup.1 (the kit's
compressed archive) grown so that the whole comes to SIZE bytes. Deterministic, and as
incompressible as a compressed archive is (seeded pseudo-random bytes).

    python3 bench/make_big_kit.py OUTDIR SIZE
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import make_kit  # noqa: E402

CHUNK = 64 << 20


def main():
    out, size = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    names = make_kit.kit_files()
    others = 0
    for name in names:
        if name == "_setup.1":
            continue
        data = make_kit.MAKERS[name](name)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        others += len(data)
    archive = size - others
    if archive < 4:
        sys.exit("make_big_kit: %d bytes is too small for a kit" % size)
    path = os.path.join(out, "_setup.1")
    if os.path.exists(path) and os.path.getsize(path) == archive:
        return  # made before, with the same size: the same bytes
    with open(path, "wb") as f:
        f.write(b"\x13\x5D\x65\x8C")
        left, n = archive - 4, 0
        while left:
            part = min(left, CHUNK)
            f.write(random.Random("quorvane-big-kit:%d" % n).randbytes(part))
            left -= part
            n += 1


if __name__ == "__main__":
    main()
