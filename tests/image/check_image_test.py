#!/usr/bin/env python3
"""Shows that check_image.py finds each layout fault it is meant to find:
the built image, altered in one field at a time, must be refused with the
problem named, and the image as built must pass.

    check_image_test.py build/efi/pokenv.efi
"""

import struct
import sys

import check_image

SCN_MEM_WRITE = 0x80000000


def layout(data):
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    (optional_size,) = struct.unpack_from("<H", data, pe_offset + 20)
    optional = pe_offset + 24
    return optional, optional + optional_size


def section_named(data, wanted):
    optional, table = layout(data)
    (sections,) = struct.unpack_from("<H", data, optional - 18)
    for i in range(sections):
        at = table + 40 * i
        if data[at:at + 8].rstrip(b"\0") == wanted:
            return at
    raise SystemExit("no %s section in the image" % wanted.decode())


def put(data, offset, fmt, *values):
    changed = bytearray(data)
    struct.pack_into(fmt, changed, offset, *values)
    return bytes(changed)


def main():
    with open(sys.argv[1], "rb") as image:
        data = image.read()
    optional, _ = layout(data)
    text = section_named(data, b".text")
    (text_flags,) = struct.unpack_from("<I", data, text + 36)
    (text_address,) = struct.unpack_from("<I", data, text + 12)
    (text_raw_size,) = struct.unpack_from("<I", data, text + 16)
    cases = [
        ("writable .text", put(data, text + 36, "<I", text_flags | SCN_MEM_WRITE),
         "writable and executable"),
        ("section off its page", put(data, text + 12, "<I", text_address + 0x200),
         "not at a page boundary"),
        ("section alignment of 32 bytes", put(data, optional + 32, "<I", 32), "not a page"),
        ("section bytes past the file end", put(data, text + 16, "<I", text_raw_size + len(data)),
         "misplaced in the file"),
    ]
    failures = []
    if check_image.problems_of(data):
        failures.append("the image as built: %s" % check_image.problems_of(data))
    for what, altered, expected in cases:
        problems = check_image.problems_of(altered)
        if not any(expected in problem for problem in problems):
            failures.append("%s: wanted a problem saying %r, got %s" % (what, expected, problems))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
