#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/. The files are
kept in the repository; run this again after changing a seed below."""

import pathlib
import random
import shutil

here = pathlib.Path(__file__).resolve().parent


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def write(target, seeds):
    folder = here / "corpus" / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for number, seed in enumerate(seeds):
        (folder / f"seed-{number:02d}").write_bytes(seed)


value_args = [
    "Setup:0x10", "CpuSetup:0x10E=0x1A", "Setup(2):0x10(4)=1000", "Setup(0x2):16(0x4)=0x3e8",
    ":0x10", "(3):5", "Setup:0x10:", "Setup::", "Setup:=5", "Setup:0x", "Setup:0x10==",
    "Setup:0x10=5=", "Setup():0x10", "Setup:0x10()=0", "Se)t=up:0X00ff", "Setup:0xFFFFFFFFFFFFFFFF",
    "Setup", "Setup:", "Setup:1:2", "Setup:0x10=", "Setup:1=2=3", "Setup(1:0", "Se(t(1):0",
    "Setup(x):0", "Setup:0x10(2", "Setup:0x10(2)x=1", "Setup:0x1G", "Setup:-1",
    "Setup:0x00000000000000001", "Setup:18446744073709551616", "Setup(0x00000000000000001):0",
    "Setup(18446744073709551616):0", "Setup:0x10(0xZZZZZZZZZZZZZZZZZ)", "Setup(x):0x1G=y",
    "Setup:0x1G=y", "Gr\u00fc\u00dfe\u4e2d(1):0x1(8)=0xFFFFFFFFFFFFFFFF", "Setup:0x10(9)",
    "Setup:0x1F(0)=0", "Setup(18446744073709551615):18446744073709551615(2)=0xffff",
]
write("value_arg", [text.encode("utf-8") for text in value_args])

NULL, ODD, SCRIPT = 1, 2, 4
load_options = [
    (0, utf16("pokenv.efi Setup:0x1\0")),
    (0, utf16("pokenv.efi -r Setup:0x0=0x1A Twice(1):0x1\0")),
    (0, utf16("pokenv.efi Twice:0x0 Setup:0x1F(2)\0")),
    (0, utf16("pokenv.efi --write_on_demand Setup:0x1=0x01 certdb:0x0=0x1\0")),
    (0, utf16("RuntimeOnly:0x0=0x1 -r\0")),
    (0, utf16("pokenv.efi Empty:0x0\0")),
    (0, utf16("pokenv.efi Twice(5):0x0 \0")),
    (0, utf16("fs0:\\pokenv.efi Gr\u00fc\u00dfe\u4e2d:0x1(1) AVariableNameOfTwentyFourUnits:0x0(3)=0xFFFFFF\0")),
    (0, utf16("pokenv.efi\0")),
    (SCRIPT, utf16("pokenv.efi\0")),
    (SCRIPT, utf16("\0")),
    (0, b""),
    (NULL, b""),
    (ODD, utf16("Setup:0x1\0")),
    (0, b"a\0\0"),
    (0, utf16("abc\0\0")),
    (0, utf16("a b \ud800\0")),
    (0, utf16("pokenv.efi  Setup:0x0(9)\0")),
    (0, utf16("POKENV.EFI Setup:0x10\0")),
    (0, utf16("pokenv.efi -h Setup:0x10=0x100\0")),
    (0, utf16("\ufeffpokenv.efi Setup:0x1\0")),
    (0, utf16("\ufeff\0")),
    (0, utf16("\ufeffabc\0\0")),
    (SCRIPT, utf16("pokenv.efi -r\0")),
    (SCRIPT, utf16("-r --write_on_demand\0")),
    (SCRIPT, utf16("\ufeffpokenv.efi --dry_run\0")),
    (0, utf16("pokenv.efi --dry_run -r Setup:0x1=0x7A\0")),
    (SCRIPT, utf16("pokenv.efi  \0")),
    (0, utf16("pokenv.efi --every_boot --write_on_demand -r Setup:0x10=0x1A\0")),
    (SCRIPT, utf16("fs0:\\pokenv.efi  --e  --every_boot_x --w Twice(1):0x0(1)=26 Setup:0x1 \0")),
    (0, utf16("pokenv.efi --every_boot -r.efi --w Setup:0x1=0x2\0")),
    (0, utf16("pokenv.efi --e --w Setup:0x1=0x2 Setup:0x20\0")),
    (0, utf16("pokenv.efi --e --w Twice:0x0=0x1 RuntimeOnly:0x0=0x1\0")),
    (0, utf16("pokenv.efi --every_boot -r Setup:0x1=0x2\0")),
    (SCRIPT, utf16("pokenv.efi --every_boot --w\0")),
    (0, utf16("pokenv.efi --e --w --d Setup:0x1=0x2\0")),
    (0, utf16("pokenv.efi --e --n Setup:0x1\0")),
    (SCRIPT, utf16("pokenv.efi --no_every_boot\0")),
    (0, utf16("pokenv.efi --n -r\0")),
    (0, utf16("pokenv.efi -h --e --n\0")),
]
write("load_options", [bytes([flags]) + data for flags, data in load_options])


def special(scan):
    return (0xF800 | scan).to_bytes(2, "little")


key_strokes = [
    bytes([0]) + utf16("Setup:0x1\r\nSetup:0x2=0xAB\r\n"),
    bytes([1]) + utf16("\ufeffopt:=Setup:0x4(2)\r\n$opt=0xBEEF\r\nSetup:0x6\r\n"),
    bytes([0]) + utf16("@reboot\nTwice(1):0x0=0x1\n"),
    bytes([2]) + utf16("@w\nSetup:0x1=0x01\nTwice:0x0\n"),
    bytes([3]),
    bytes([1]),
    bytes([5, 3, 0]) + utf16("Setup:0x1\n"),
    bytes([6, 0, 2]) + utf16("Setup:0x1\n"),
    bytes([0]) + utf16("Se") + special(0x03) + utf16("tup:0x10\n") + special(0x97),
    bytes([0]) + utf16("Setup:0x1\0\nSetup:0x2 # \ud800\n"),
    bytes([0]) + utf16("# c\r\nSetup:0x10 # read\r\n   # indented\r\n"),
    bytes([0]) + utf16("$b=1\nbad\n"),
    bytes([0]) + utf16("Setup:0x10=0x1FF\nSetup:0x0(8)=0xFFFFFFFFFFFFFFFF\n"),
    bytes([0]) + utf16("RuntimeOnly:0x0=1\ncertdb:0x0=0x1\n"),
    bytes([0]) + utf16("o:=Twice(0):1\n$o=0x7\nEmpty:0x0(0)\n"),
    bytes([0]) + utf16("Setup:0x10\n\nSetup:0x11\n"),
    bytes([0]) + utf16("opt:=Setup:0x10=1\n"),
    bytes([0]) + utf16("Setup:0x1(9)\n"),
    bytes([1]) + utf16("@dry_run\nSetup:0x1=0x7A\nTwice(1):0x0=0x1\n"),
    bytes([0x11]) + utf16("@w\nSetup:0x1=0x01\n"),
    bytes([0x21]) + utf16("Setup:0x2=0xAB\n"),
    bytes([0x31]) + utf16("Setup:0x2=0xAB\n@r\n"),
    bytes([0x10]) + utf16("Setup:0x1=0x100\n"),
    bytes([0x15, 0, 0]) + utf16("Setup:0x1\n"),
    # Files from ordinary editors, two bytes per key stroke: ASCII of even
    # and odd length, UTF-8 with and without its byte-order mark, bytes that
    # are no UTF-8.
    bytes([0x09]) + b"Setup:0x1\r\nSetup:0x2=0xAB\r\n",
    bytes([0x09]) + b"Setup:0x1\r\nv:=Setup:0x4(2)\r\n$v=0xBEEF",
    bytes([0x19]) + "\ufeff# r\u00e9glage \u20ac\nSetup:0x2=0xAB # caf\u00e9\n".encode("utf-8"),
    bytes([0x08]) + "Gr\u00fc\u00dfe\u4e2d:0x1\nSetup:0x1\n".encode("utf-8"),
    bytes([0x39]) + b"@d\nSetup:0x1=0x7A\n",
    bytes([0x09]) + b"Setup:0x1\nB:\xe9\n# \xf0\x9f\x98\x80\n",
    bytes([0x09]) + b"A:\xf0\x9f\x98\x80\n",
    bytes([0x08]) + b"xy\0A:1\n",
]
write("key_strokes", key_strokes)

# The structured target reads its bytes in order and takes a missing byte as
# zero, so any bytes are a run; these give it a spread of headers.
chance = random.Random(20261223)
whole_runs = []
for header in [0x00, 0x01, 0x03, 0x08, 0x19, 0x41, 0x60, 0x79, 0x80, 0xE1, 0x10, 0x29]:
    for length in (60, 160):
        whole_runs.append(bytes([header]) + bytes(chance.randrange(256) for _ in range(length)))
# The second byte shapes the intake: scripts behind switches alone, as UTF-8
# files, with @dry_run; command lines with a byte-order mark, --dry_run and a
# script pending.
for header, intake in [(0x01, 0x03), (0x01, 0x0D), (0x41, 0x1E), (0xC1, 0x08), (0x00, 0x07), (0x18, 0x06), (0x00, 0x05)]:
    for length in (60, 160):
        whole_runs.append(bytes([header, intake]) + bytes(chance.randrange(256) for _ in range(length)))
# Command lines with --every_boot (and the --write_on_demand it needs, or
# not, or as "--e"), or --no_every_boot alone or with more.
for header, intake in [(0x02, 0x08), (0x0A, 0x48), (0x12, 0x88), (0x02, 0x0A), (0x02, 0x30), (0x00, 0x30), (0x02, 0x10), (0x02, 0x18)]:
    for length in (60, 160):
        whole_runs.append(bytes([header, intake]) + bytes(chance.randrange(256) for _ in range(length)))
write("whole_run", whole_runs)
