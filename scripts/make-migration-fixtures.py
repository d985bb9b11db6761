#!/usr/bin/env python3
"""Writes the migration package fixtures under tests/data/migration with Python's zipfile, so the import
is not only tested against packages of our own writer. The outputs are committed; rerun only when a
fixture has to change. Identifiers are fixed so the tests can name them."""

import hashlib
import json
import os
import warnings
import zipfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "migration")
WHEN = (2025, 3, 9, 8, 0, 0)
SLICE = "0F1E2D3C-4B5A-4697-8877-665544332211"
BATCH = "aabbccdd-eeff-4011-8233-445566778899"  # lower case: identifiers from outside may be either
SLICE_BYTES = b"PK\x03\x04 a slice written elsewhere " + bytes(range(256)) * 40
OUTPUT_BYTES = b"; combined output\n" * 3000


def sha(b):
    return hashlib.sha256(b).hexdigest()


def compact(v):
    return json.dumps(v, ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode()


def documents():
    catalog = {"categories": [], "entries": [{"id": SLICE, "filename": "外来切片.3mf", "fingerprint": sha(SLICE_BYTES),
                                              "plateCount": 1, "seconds": 600}]}
    book = {"products": [], "plans": [], "batches": [{"id": BATCH, "archived": True, "name": "aabbccdd-2盘.gcode.3mf"}]}
    queue = {"rows": [{"slice": SLICE, "plate": 1, "copies": 2}],
             "options": {"profile": "tk450-mechanical", "finalSwap": True, "skipHeadDetection": False}}
    return catalog, book, queue, []


def member(name, method):
    zi = zipfile.ZipInfo(name, WHEN)
    zi.compress_type = method
    zi.external_attr = 0o644 << 16
    return zi


def folder(z, name):
    d = zipfile.ZipInfo(name, WHEN)
    d.external_attr = (0o40755 << 16) | 0x10
    z.writestr(d, b"")


def write(name, members, listed=None, extra=None):
    """members: (name, bytes, method) in order; the manifest lists them unless `listed` says otherwise."""
    files = listed if listed is not None else {n: sha(b) for n, b, _ in members}
    manifest = json.dumps({"format": "Swapforge Workspace", "version": 1, "files": files}).encode() + b"\n"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a duplicate name is the point of one fixture
        with zipfile.ZipFile(os.path.join(OUT, name), "w") as z:
            folder(z, "slices/")
            folder(z, "outputs/")
            for n, b, m in members:
                z.writestr(member(n, m), b)
            for n, b, m in extra or []:
                z.writestr(member(n, m), b)
            z.writestr(member("manifest.json", zipfile.ZIP_DEFLATED), manifest)


def base_members(slice_name="slices/%s.3mf" % SLICE):
    catalog, book, queue, history = documents()
    S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    return [
        ("catalog.json", compact(catalog), S),
        ("products.json", compact(book), D),  # an import reads any method it knows
        ("queue.json", compact(queue), S),
        ("history.json", compact(history), S),
        (slice_name, SLICE_BYTES, S),
        ("outputs/%s.3mf" % BATCH, OUTPUT_BYTES, D),
    ]


def main():
    os.makedirs(OUT, exist_ok=True)
    write("valid.swapforge", base_members())
    # The same member twice: zipfile writes it (with a warning); on disk the second would replace the first.
    ms = base_members()
    write("duplicate.swapforge", ms, extra=[ms[0]])
    # The slice travels under a name that climbs out of its folder, listed with its true digest.
    write("traversal.swapforge", base_members("slices/../%s.3mf" % SLICE))


if __name__ == "__main__":
    main()
