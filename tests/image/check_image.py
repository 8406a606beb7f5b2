#!/usr/bin/env python3
"""Checks that the image is what UEFI firmware loads as an application and
that it carries nothing that would need a hosted runtime:

- a PE32+ file for x86-64 with the EFI application subsystem (10);
- no import table (it calls no DLL: everything goes through the system
  table), no TLS directory and no static-initialiser sections (.CRT), since
  no C runtime runs before the entry point;
- an entry point inside the image;
- sections at page boundaries in memory, each one's bytes inside the file
  at a multiple of the file alignment, and no section both writable and
  executable: writable data stays out of .text, so the firmware may map
  code read-only.

    check_image.py build/efi/pokenv.efi
"""

import struct
import sys

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS_MAGIC = 0x20B
EFI_APPLICATION = 10
DIRECTORY_IMPORT = 1
DIRECTORY_TLS = 9
PAGE = 4096
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000


def problems_of(data):
    if data[:2] != b"MZ":
        return ["no MZ header"]
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        return ["no PE signature"]
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe_offset + 4)
    optional = pe_offset + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    problems = []
    if machine != IMAGE_FILE_MACHINE_AMD64:
        problems.append("machine 0x%X, not x86-64" % machine)
    if magic != PE32_PLUS_MAGIC:
        return problems + ["optional header magic 0x%X, not PE32+" % magic]
    (entry,) = struct.unpack_from("<I", data, optional + 16)
    section_alignment, file_alignment = struct.unpack_from("<II", data, optional + 32)
    (image_size,) = struct.unpack_from("<I", data, optional + 56)
    (subsystem,) = struct.unpack_from("<H", data, optional + 68)
    (directories,) = struct.unpack_from("<I", data, optional + 108)
    if subsystem != EFI_APPLICATION:
        problems.append("subsystem %d, not an EFI application" % subsystem)
    if not 0 < entry < image_size:
        problems.append("entry point 0x%X outside the image" % entry)
    for index, what in ((DIRECTORY_IMPORT, "import table"), (DIRECTORY_TLS, "TLS directory")):
        if index < directories:
            _, size = struct.unpack_from("<II", data, optional + 112 + 8 * index)
            if size != 0:
                problems.append("has an %s" % what)
    table = optional + optional_size
    for i in range(sections):
        name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("ascii", "replace")
        if name.startswith(".CRT"):
            problems.append("has static initialisers (%s)" % name)
        _, address, raw_size, raw_at = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        (flags,) = struct.unpack_from("<I", data, table + 40 * i + 36)
        if address % PAGE != 0:
            problems.append("section %s at 0x%X, not at a page boundary" % (name, address))
        if raw_size != 0 and (file_alignment == 0 or raw_at % file_alignment != 0 or raw_at + raw_size > len(data)):
            problems.append("section %s has its bytes at 0x%X, size 0x%X: misplaced in the file"
                            % (name, raw_at, raw_size))
        if flags & SCN_MEM_EXECUTE and flags & SCN_MEM_WRITE:
            problems.append("section %s is writable and executable" % name)
    if section_alignment != PAGE:
        problems.append("section alignment 0x%X, not a page" % section_alignment)
    return problems


def main():
    with open(sys.argv[1], "rb") as image:
        problems = problems_of(image.read())
    for problem in problems:
        print("%s: %s" % (sys.argv[1], problem))
    if not problems:
        print("%s: PE32+ EFI application for x86-64, no imports" % sys.argv[1])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
