#!/usr/bin/env python3
"""Makes the README's picture: pokenv.efi in the EDK II shell of the
virtual machine on the demo store, a read, a write with --write_on_demand
and the table of same-named variables.

    scripts/screenshot [PNG]

The shell runs the commands from its startup script with echo on, so each
shows behind the prompt as if typed. When the last one has printed, QEMU's
screendump saves the screen; the picture is cut to the text, with a
margin, and written as PNG (default: docs/pokenv-shell.png).
"""

import os
import struct
import sys
import zlib

# Keep the source tree free of __pycache__ folders.
sys.dont_write_bytecode = True
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "firmware"))

import demo_store  # noqa: E402
import uefi_machine  # noqa: E402

COMMANDS = [
    "pokenv.efi CpuSetup:0x10E",
    "pokenv.efi --write_on_demand CpuSetup:0x10E=0x1A CpuSetup:0x10F=0xF0",
    "pokenv.efi Setup:0x10E",
    "pokenv.efi Setup(0):0x10E",
]
# What the last command prints: the screen is saved once it shows.
LAST_OUTPUT = b"Setup(0):0x10E=0x0E"
MARGIN = 16


def read_ppm(path):
    """Width, height and the RGB bytes of a binary PPM as QEMU writes it."""
    with open(path, "rb") as handle:
        data = handle.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = (int(number) for number in size.split())
    if magic != b"P6" or depth != b"255" or len(pixels) != width * height * 3:
        raise ValueError("not a PPM of 8-bit RGB: %s" % path)
    return width, height, pixels


def text_box(width, height, pixels):
    """The smallest box (left, top, right, bottom) around every pixel that
    is not black, widened by the margin."""
    rows = [y for y in range(height) if pixels[y * width * 3:(y + 1) * width * 3].strip(b"\0")]
    if not rows:
        raise ValueError("the screen is black")
    columns = [x for x in range(width)
               if any(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] != b"\0\0\0"
                      for y in range(rows[0], rows[-1] + 1))]
    return (max(columns[0] - MARGIN, 0), max(rows[0] - MARGIN, 0),
            min(columns[-1] + 1 + MARGIN, width), min(rows[-1] + 1 + MARGIN, height))


def png_bytes(width, height, rows):
    """An 8-bit RGB PNG of `rows` (one bytes object of width * 3 per row)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    efi, work = argv[0], argv[1]
    target = argv[2] if len(argv) > 2 else os.path.join(ROOT, "docs", "pokenv-shell.png")
    screen = os.path.join(work, "screen.ppm")
    if os.path.exists(screen):
        os.remove(screen)
    lines = (["@echo -off", "fs0:"] + demo_store.shell_lines() + ["cls", "@echo -on"]
             + COMMANDS + ["@stall 5000000", "@reset -s"])
    record = uefi_machine.run_machine(work, efi, lines, timeout=120,
                                      screendumps=[(LAST_OUTPUT, screen)])
    if not os.path.exists(screen):
        print("screenshot: the screen was not saved (timed out: %s, stalled: %s); see %s"
              % (record.timed_out, record.stalled or "no", os.path.join(work, "serial.log")),
              file=sys.stderr)
        return 1
    width, height, pixels = read_ppm(screen)
    left, top, right, bottom = text_box(width, height, pixels)
    rows = [pixels[(y * width + left) * 3:(y * width + right) * 3] for y in range(top, bottom)]
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target, "wb") as handle:
        handle.write(png_bytes(right - left, bottom - top, rows))
    print("screenshot: %s, %dx%d" % (target, right - left, bottom - top))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
