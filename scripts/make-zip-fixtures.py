#!/usr/bin/env python3
"""Writes the small zip fixtures under tests/data/zip with Python's zipfile, an implementation independent
of ours, so the reader is not only tested against our own writer. The outputs are committed; rerun only
when a fixture has to change."""

import io
import os
import struct
import sys
import zipfile
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "zip")
WHEN = (2024, 5, 17, 10, 30, 0)
GCODE = b"".join(b"G1 X%d Y%d E0.0%d\n" % (i, i * 2, i % 10) for i in range(200))


def info(name, method):
    zi = zipfile.ZipInfo(name, WHEN)
    zi.compress_type = method
    zi.external_attr = 0o644 << 16
    return zi


def stored():
    with zipfile.ZipFile(os.path.join(OUT, "py-stored.zip"), "w") as z:
        z.writestr(info("a.txt", zipfile.ZIP_STORED), b"hello zip\n")
        d = zipfile.ZipInfo("dir/", WHEN)
        d.external_attr = (0o40755 << 16) | 0x10
        z.writestr(d, b"")
        z.writestr(info("dir/b.txt", zipfile.ZIP_STORED), b"second member\n")


def deflated():
    with zipfile.ZipFile(os.path.join(OUT, "py-deflate.zip"), "w") as z:
        z.writestr(info("Metadata/plate_1.gcode", zipfile.ZIP_DEFLATED), GCODE)
        z.writestr(info("切片 测试.gcode", zipfile.ZIP_DEFLATED), "; 中文注释\nG28\n".encode())
        z.writestr(info("empty.txt", zipfile.ZIP_DEFLATED), b"")
        z.comment = b"written by zipfile"


class unseekable(io.RawIOBase):
    """A write-only stream that cannot seek, so zipfile falls back to data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def descriptor():
    sink = unseekable()
    with zipfile.ZipFile(sink, "w") as z:
        with z.open(info("stream.gcode", zipfile.ZIP_DEFLATED), "w") as f:
            f.write(GCODE)
    with open(os.path.join(OUT, "py-descriptor.zip"), "wb") as f:
        f.write(sink.data)


def forced_zip64():
    # zipfile writes a zip64 extra field into the local header when asked; the central directory stays
    # 32-bit for small members.
    with zipfile.ZipFile(os.path.join(OUT, "py-zip64-local.zip"), "w") as z:
        with z.open(info("big.gcode", zipfile.ZIP_DEFLATED), "w", force_zip64=True) as f:
            f.write(GCODE)


def full_zip64():
    # zipfile only writes zip64 directory records for huge archives, so this one is assembled by hand:
    # 0xFFFFFFFF in every 32-bit size and offset, the real values in zip64 extra fields, and zip64 end
    # records. zipfile must read it back (checked below).
    name = b"Metadata/plate_1.gcode"
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    data = c.compress(GCODE) + c.flush()
    crc = zlib.crc32(GCODE)
    t = (WHEN[3] << 11) | (WHEN[4] << 5) | (WHEN[5] // 2)
    d = ((WHEN[0] - 1980) << 9) | (WHEN[1] << 5) | WHEN[2]
    local_extra = struct.pack("<HHQQ", 1, 16, len(GCODE), len(data))
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, t, d, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                        len(name), len(local_extra)) + name + local_extra
    central_extra = struct.pack("<HHQQQ", 1, 24, len(GCODE), len(data), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x032D, 45, 0, 8, t, d, crc, 0xFFFFFFFF,
                          0xFFFFFFFF, len(name), len(central_extra), 0, 0, 0, 0o644 << 16,
                          0xFFFFFFFF) + name + central_extra
    cd_offset = len(local) + len(data)
    end64_offset = cd_offset + len(central)
    end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x032D, 45, 0, 0, 1, 1, len(central), cd_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end64_offset, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    blob = local + data + central + end64 + locator + end
    path = os.path.join(OUT, "py-zip64.zip")
    with open(path, "wb") as f:
        f.write(blob)
    with zipfile.ZipFile(path) as z:
        assert z.read("Metadata/plate_1.gcode") == GCODE


def main():
    os.makedirs(OUT, exist_ok=True)
    stored()
    deflated()
    descriptor()
    forced_zip64()
    full_zip64()
    for name in sorted(os.listdir(OUT)):
        p = os.path.join(OUT, name)
        if name.endswith(".zip"):
            with zipfile.ZipFile(p) as z:
                bad = z.testzip()
                assert bad is None, (name, bad)
            print(name, os.path.getsize(p))
    return 0


if __name__ == "__main__":
    sys.exit(main())
