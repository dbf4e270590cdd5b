#!/usr/bin/env python3
"""Makes the demo's stand-in for the game's Disc 2 image, or with --disc 1
for Disc 1, the disc a player may choose by mistake: a small image of an
Xbox game partition, its volume descriptor and a file system holding
default.xbe, the same bytes every time. The demo's known_discs.txt lists
both, so the launcher's disc check can be tried: the one says "Verified",
the other "Wrong disc". Python's standard library only.

    python3 tools/make_disc.py PATH [--disc 1|2]
"""
import argparse
import struct

SECTOR = 2048
SECTORS = 512                 # the image: 1 MiB
DESCRIPTOR = 32               # the volume descriptor's sector, 0x10000 bytes in
ROOT = 33                     # the root directory's table
XBE = 40                      # default.xbe
MEDIA = 64                    # media.bin fills the rest
MAGIC = b"MICROSOFT*XBOX*MEDIA"


def entry(left, right, sector, size, attributes, name):
    """One directory entry, padded to 4 bytes as the file system has it."""
    data = struct.pack("<HHIIBB", left, right, sector, size, attributes, len(name)) + name
    return data + b"\xff" * (-len(data) % 4)


def image(disc):
    out = bytearray(SECTORS * SECTOR)
    descriptor = MAGIC + struct.pack("<IIQ", ROOT, SECTOR, 0x01D5B7F3A0000000)
    descriptor = descriptor.ljust(0x7EC, b"\0") + MAGIC
    out[DESCRIPTOR * SECTOR:DESCRIPTOR * SECTOR + len(descriptor)] = descriptor
    xbe = entry(0, 0, XBE, SECTOR, 0x20, b"default.xbe")
    media = entry(0, 0, MEDIA, (SECTORS - MEDIA) * SECTOR, 0x20, b"media.bin")
    table = (xbe[:2] + struct.pack("<H", len(xbe) // 4) + xbe[4:] + media).ljust(SECTOR, b"\xff")
    out[ROOT * SECTOR:(ROOT + 1) * SECTOR] = table
    words = b"XBEH Varkona Zelthar, demo stand-in for Disc %d\n" % disc
    out[XBE * SECTOR:XBE * SECTOR + len(words)] = words
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description="Make the demo's stand-in disc image.")
    parser.add_argument("path")
    parser.add_argument("--disc", type=int, choices=(1, 2), default=2)
    args = parser.parse_args()
    with open(args.path, "wb") as f:
        f.write(image(args.disc))


if __name__ == "__main__":
    main()
