#!/usr/bin/env python3
"""The image started from a system-preparation entry that Linux made: in
the guest, efivarfs creates a variable and efibootmgr makes SysPrep####
and SysPrepOrder with the options file of scripts/load-options-file
(`--write_on_demand -r Setup:0x10=0x1A`). After `reboot -f` the boot
manager starts pokenv.efi with those options before BootOrder: pokenv
writes the byte and resets once; on the boot after it finds the byte in
place, does not reset, and the boot goes on to the shell and Linux, which
reads the new byte back. One more `reboot -f` runs the entry once more,
without a write and without a reset. At every boot the shell runs
`pokenv.efi --no_every_boot`, which leaves the entry alone: its path starts
at the partition, not at the disk the shell names, so it is not the path
of the image that the shell starts.

    linux_suite.py --efi build/efi/pokenv.efi --work build/firmware/linux \\
        --guest build/linux-guest

Prints PASS or FAIL per check with its problems, the time each boot took
and a closing line "N passed, N failed". Exits 1 if any check failed.
"""

import argparse
import os
import struct
import subprocess
import sys
import time

# Keep the source tree free of __pycache__ folders.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import linux_machine  # noqa: E402
from linux_machine import GLOBAL_GUID  # noqa: E402

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
GUID = "5A5A0008-2222-4333-8444-555566667777"
NV_BS_RT = 0x7
LOAD_OPTION_ACTIVE = 0x1
# Distinct bytes, so a write at the wrong offset or of more than one byte
# shows.
SETUP = bytes(range(0xA0, 0xC0))
OFFSET = 0x10
VALUE = 0x1A
OPTIONS = ["--write_on_demand", "-r", "Setup:0x%X=0x%X" % (OFFSET, VALUE)]
# What pokenv prints for the request when it writes, and when it skips.
WRITES_LINE = ("%s\r\n" % OPTIONS[-1]).encode()
SKIPS_LINE = ("%s # Writing skipped\r\n" % OPTIONS[-1]).encode()
# Run by the shell at every boot that reaches it; the marker shows the
# status the tool returned.
SHELL_LINES = ["pokenv.efi --no_every_boot", "echo @@@NO-EVERY-BOOT %lasterror%"]
NO_EVERY_BOOT_RAN = b"\n@@@NO-EVERY-BOOT 0x0\r\n"


class Checks:
    def __init__(self):
        self.outcomes = []

    def check(self, label, problems):
        self.outcomes.append((label, [problem for problem in problems if problem]))


def expect(what, actual, expected):
    if actual != expected:
        return "%s: %r, expected %r" % (what, actual, expected)
    return None


def load_option(content):
    """(attributes, description, file path list, optional data) of an
    EFI_LOAD_OPTION as efivarfs shows it, behind the attribute word."""
    data = content[4:]
    attributes, path_length = struct.unpack_from("<IH", data)
    end = 6
    while data[end:end + 2] != b"\0\0":
        end += 2
    description = data[6:end].decode("utf-16-le")
    paths = data[end + 2:end + 2 + path_length]
    return attributes, description, paths, data[end + 2 + path_length:]


def device_path_nodes(paths):
    """(type, subtype, body) of each node up to the end node."""
    nodes = []
    at = 0
    while at + 4 <= len(paths):
        kind, subtype, length = struct.unpack_from("<BBH", paths, at)
        if (kind, subtype) == (0x7F, 0xFF) or length < 4:
            break
        nodes.append((kind, subtype, paths[at + 4:at + length]))
        at += length
    return nodes


def options_file(work):
    """The options file as the project's own command writes it."""
    path = os.path.join(work, "options.bin")
    result = subprocess.run([sys.executable, os.path.join(SCRIPTS, "load-options-file"), path]
                            + OPTIONS, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise linux_machine.GuestError("load-options-file failed: " + result.stdout.decode())
    with open(path, "rb") as handle:
        return handle.read()


def run_checks(machine, checks, options, timings):
    started = time.time()
    first = machine.wait_for_linux()
    timings.append(("power-on to Linux", time.time() - started))

    # -- boot 0: a variable through efivarfs, an entry through efibootmgr --
    machine.write_variable("Setup", GUID, SETUP)
    checks.check("efivarfs creates the variable", [
        expect("Setup", machine.read_variable("Setup", GUID), struct.pack("<I", NV_BS_RT) + SETUP),
    ])
    made = machine.run("efibootmgr -y -c -d $DISK -p 1 -l '\\pokenv.efi' -L pokenv"
                       " -@ /esp/options.bin")
    order = machine.read_variable("SysPrepOrder", GLOBAL_GUID)
    problems = [expect("efibootmgr's status", made.status, 0)]
    if made.status != 0:
        problems.append("efibootmgr printed: " + made.output)
    problems.append(expect("SysPrepOrder", order, struct.pack("<IH", NV_BS_RT, 0)))
    entry = machine.read_variable("SysPrep0000", GLOBAL_GUID)
    if entry is None:
        problems.append("no SysPrep0000")
    else:
        attributes, description, paths, data = load_option(entry)
        nodes = device_path_nodes(paths)
        problems += [
            expect("SysPrep0000's variable attributes", entry[:4], struct.pack("<I", NV_BS_RT)),
            expect("its load option attributes", attributes, LOAD_OPTION_ACTIVE),
            expect("its description", description, "pokenv"),
            expect("its optional data", data, options),
            # The partition by number and GPT signature, then the file.
            expect("its device path nodes", [(kind, subtype) for kind, subtype, _ in nodes],
                   [(4, 1), (4, 4)]),
        ]
        if len(nodes) == 2:
            partition, signature = struct.unpack_from("<I", nodes[0][2])[0], nodes[0][2][20:36]
            problems += [
                expect("its partition", partition, 1),
                expect("its partition signature", signature, linux_machine.ESP_GUID.bytes_le),
                expect("its file", nodes[1][2], "\\pokenv.efi\0".encode("utf-16-le")),
            ]
    checks.check("efibootmgr -y -c -@ makes SysPrep0000 and SysPrepOrder with the options file",
                 problems)

    # -- boot 1: SysPrep0000 writes and resets; boot 2: it skips, Linux ---
    started = time.time()
    second = machine.reboot()
    timings.append(("reboot -f to Linux, through the entry's reset", time.time() - started))
    wrote = machine.boot_text(1)
    problems = [expect("boots", (first, second), (0, 2)),
                expect("times pokenv wrote in boot 1", wrote.count(WRITES_LINE), 1),
                expect("times pokenv skipped in boot 1", wrote.count(SKIPS_LINE), 0)]
    if b"BdsDxe: " in wrote or linux_machine.SHELL_BANNER in wrote:
        problems.append("boot 1 went on to BootOrder instead of resetting after the write")
    checks.check("the next boot starts pokenv from SysPrep0000 before BootOrder: it writes and "
                 "resets", problems)
    checks.check("the boot after skips the write, does not reset, and goes on before BootOrder",
                 after_skipping_entry(machine.boot_text(second)))

    written = bytearray(SETUP)
    written[OFFSET] = VALUE
    checks.check("Linux reads the byte that pokenv wrote, the rest unchanged", [
        expect("Setup", machine.read_variable("Setup", GUID),
               struct.pack("<I", NV_BS_RT) + bytes(written)),
        expect("resets", machine.resets(), 2),
    ])

    # -- boot 3: the entry runs again, writes nothing, does not reset -------
    started = time.time()
    third = machine.reboot()
    timings.append(("reboot -f to Linux, the write skipped", time.time() - started))
    problems = [expect("boots", third, 3), expect("resets", machine.resets(), 3)]
    problems += after_skipping_entry(machine.boot_text(third))
    problems.append(expect("Setup", machine.read_variable("Setup", GUID),
                           struct.pack("<I", NV_BS_RT) + bytes(written)))
    checks.check("a boot with the setting in place skips the write and does not reset", problems)

    problems = [expect("SysPrep0000", machine.read_variable("SysPrep0000", GLOBAL_GUID), entry),
                expect("SysPrepOrder", machine.read_variable("SysPrepOrder", GLOBAL_GUID), order)]
    for boot in (0, second, third):
        text = machine.boot_text(boot)
        shell = text.find(linux_machine.SHELL_BANNER)
        ran = text.find(NO_EVERY_BOOT_RAN)
        problems.append(expect("--no_every_boot's status in boot %d" % boot, ran > shell >= 0, True))
        # Between the echoed command and the marker: the shell's echo of the
        # marker's line, and nothing that pokenv printed.
        printed = text[text.find(b"pokenv.efi --no_every_boot", shell):ran]
        problems += ["--no_every_boot printed %r in boot %d" % (word, boot)
                     for word in (b"Removed", b"Error") if word in printed]
    checks.check("--no_every_boot in the shell leaves the entry that efibootmgr made", problems)

    removed = machine.run("efibootmgr -y -b 0000 -B")
    checks.check("efibootmgr -y -b 0000 -B removes the entry and its listing", [
        expect("efibootmgr's status", removed.status, 0),
        expect("SysPrep0000", machine.read_variable("SysPrep0000", GLOBAL_GUID), None),
        expect("SysPrepOrder", machine.read_variable("SysPrepOrder", GLOBAL_GUID), None),
    ])
    machine.power_off()


def after_skipping_entry(text):
    """What a boot that runs the entry with the setting in place must show:
    the skipped write once, before the boot manager's first BootOrder line,
    which comes before the shell."""
    ran = text.find(SKIPS_LINE)
    boot_order = text.find(b"BdsDxe: ")
    shell = text.find(linux_machine.SHELL_BANNER)
    problems = [expect("times pokenv skipped the write", text.count(SKIPS_LINE), 1),
                expect("times pokenv wrote", text.count(WRITES_LINE), 0)]
    if ran >= 0 and not 0 <= ran < boot_order < shell:
        problems.append("pokenv printed at %d, the boot manager's first BootOrder line at %d, "
                        "the shell started at %d" % (ran, boot_order, shell))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--efi", required=True, help="the image to test")
    parser.add_argument("--work", required=True, help="folder for the disk, logs and results")
    parser.add_argument("--guest", required=True,
                        help="folder where the Linux guest is built and its packages are kept")
    parser.add_argument("--timeout", type=float, default=600, help="seconds for the machine")
    options = parser.parse_args()
    if not os.path.isfile(options.efi):
        print("no image at %s" % options.efi)
        return 2

    checks = Checks()
    timings = []
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    try:
        started = time.time()
        guest = linux_machine.build_guest(os.path.abspath(options.guest))
        timings.append(("building the guest", time.time() - started))
        print(guest.versions, end="")
        files = {"options.bin": options_file(work)}
        with linux_machine.LinuxMachine(work, options.efi, guest, files=files,
                                        shell_lines=SHELL_LINES,
                                        timeout=options.timeout) as machine:
            run_checks(machine, checks, files["options.bin"], timings)
    except linux_machine.GuestError as error:
        checks.check("the machine runs", [str(error)])

    for what, seconds in timings:
        print("%s: %.1f s" % (what, seconds))
    failed = 0
    for label, problems in checks.outcomes:
        print("%s %s" % ("FAIL" if problems else "PASS", label))
        for problem in problems:
            print("    " + problem)
        failed += bool(problems)
    print("logs: %s" % os.path.abspath(options.work))
    print("%d passed, %d failed" % (len(checks.outcomes) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
