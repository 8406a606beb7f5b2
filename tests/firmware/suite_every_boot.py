"""--every_boot and --no_every_boot from the shell, and the boots after.

The shell runs `pokenv.efi --every_boot --write_on_demand -r
Setup:0x10=0x1A`, which stores SysPrep0000 and SysPrepOrder; dmpstore shows
them. From then on the machine boots on its own: after the shell's reset
the boot manager starts the entry, which writes the byte and resets once;
on the next boot it finds the byte in place, does not reset, and the boot
goes on to the shell. The shell puts the setting back with setvar, and the
next boot writes and resets once again. `--no_every_boot` then removes the
entry, and the boot after runs nothing.

Each reset that the shell makes is a stage: startup.nsh resumes behind it
through a non-volatile shell variable. What the entry printed is taken from
the serial console between the marker the shell prints before its reset
and the one it prints when the stage begins. The refusals that OVMF can
show run in the first stage, each with its output saved by `>`.
"""

import dataclasses
import re

import shell_plan
from shell_plan import ABORTED, INVALID_PARAMETER, SUCCESS, lines

GUID = "5A5A0013-1111-4222-8333-444455556666"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
# Distinct bytes, so that a write at the wrong offset or of more than one
# byte shows.
SETUP = bytes(range(0xA0, 0xC0))
SET = SETUP[:0x10] + b"\x1a" + SETUP[0x11:]

COMMAND = ["--every_boot", "--write_on_demand", "-r", "Setup:0x10=0x1A"]
OPTIONS = "--write_on_demand -r Setup:0x10=0x1A"
WRITES = "Setup:0x10=0x1A"
SKIPS = "Setup:0x10=0x1A # Writing skipped"

# The path of fs0:\pokenv.efi as OVMF gives it: ACPI PNP0A03 / PCI 1F.2 /
# SATA port 0 / the file / end; `bcfg boot add` writes the same bytes.
IMAGE_PATH = (bytes.fromhex("02010C00D041030A00000000 01010600021F 03120A000000FFFF0000 04041C00")
              + "\\pokenv.efi\0".encode("utf-16-le") + bytes.fromhex("7FFF0400"))
ENTRY = (bytes.fromhex("01000000") + len(IMAGE_PATH).to_bytes(2, "little")
         + "pokenv\0".encode("utf-16-le") + IMAGE_PATH + (OPTIONS + "\0").encode("utf-16-le"))

# How the entry's run ends on the serial console: the firmware starting
# again (screen controls first) or the boot manager going on to BootOrder.
RESETS = "resets"
GOES_ON = "the boot goes on"


def parse_error(message):
    return lines("Error parsing arguments:", message)


@dataclasses.dataclass(frozen=True)
class BootsCheck:
    """The shell resets the machine; until the shell's next stage the
    entries print `runs`, each line with how its run ended."""

    number: int
    label: str
    stage: int
    runs: tuple


class Plan(shell_plan.Plan):
    def __init__(self, suite):
        super().__init__(suite)
        self.shell_resets = 0
        self.entry_resets = 0

    def boots(self, label, runs):
        """The shell resets the machine, and the boots up to the shell's next
        stage show `runs`: (line, RESETS or GOES_ON) pairs in order."""
        self.stages += 1
        stage = self.stages
        self.shell_resets += 1
        self.entry_resets += sum(1 for _, ended in runs if ended == RESETS)
        self.shell("set pkstage %d" % stage)
        self.mark("BOOTS %d" % stage)
        self.shell("reset")
        self.shell(":pk%d" % stage)
        self.mark("STAGE %d" % stage)
        self.checks.append(BootsCheck(self._new_case_number(), label, stage, tuple(runs)))

    def _check(self, record, check, problems):
        if isinstance(check, BootsCheck):
            self._check_boots(record, check, problems)
        else:
            super()._check(record, check, problems)

    @staticmethod
    def _check_boots(record, check, problems):
        start = record.serial.find(shell_plan.marker_seen("BOOTS %d" % check.stage))
        end = record.serial.find(shell_plan.marker_seen("STAGE %d" % check.stage))
        if start < 0 or end < start:
            problems.append("the stage's boots were not reached")
            return
        text = record.serial[start:end]
        runs = []
        for found in re.finditer(rb"(Setup:[^\r\n]*|Error[^\r\n]*)\r\n", text):
            after = text[found.end():]
            if after.startswith(b"\x1b"):
                ended = RESETS
            elif after.startswith(b"BdsDxe: "):
                ended = GOES_ON
            else:
                ended = repr(after[:60])
            runs.append((found.group(1).decode("latin-1"), ended))
        if tuple(runs) != check.runs:
            problems.append("the entries printed %r, expected %r" % (runs, list(check.runs)))

    def _check_machine(self, record):
        problems = self._machine_problems(record)
        resets = len(record.resets())
        if resets != self.shell_resets + self.entry_resets:
            problems.append("%d resets; expected %d by the shell and %d by the entry"
                            % (resets, self.shell_resets, self.entry_resets))
        # Boot 0 and each stage reach the shell once.
        shells = len(record.shell_sessions())
        if shells != self.shell_resets + 1:
            problems.append("%d shell starts for %d stages" % (shells, self.shell_resets))
        return shell_plan.Outcome("%s: the machine boots through every stage and powers off"
                                  % self.suite, problems)


def build(plan):
    plan.setvar("Setup", GUID, SETUP)

    # -- stage 0: what --every_boot refuses, then the entry ----------------
    plan.run("--every_boot without --write_on_demand", ["--every_boot", "-r", "Setup:0x10=0x1A"],
             parse_error("Option --every_boot requires --write_on_demand (writing at every boot "
                         "wears the flash, and with -r it would reset at every boot)"),
             INVALID_PARAMETER)
    plan.run("--every_boot without a request", ["--every_boot", "--write_on_demand"],
             parse_error("Option --every_boot requires at least one VALUE_ARG to run at every boot"),
             INVALID_PARAMETER)
    plan.run("--every_boot with --dry_run",
             ["--e", "--w", "--dry_run", "Setup:0x10=0x1A"],
             parse_error("Option --every_boot cannot be given with --dry_run (the entry would "
                         "change nothing at any boot)"),
             INVALID_PARAMETER)
    plan.run("--every_boot with --no_every_boot",
             ["--every_boot", "--no_every_boot", "--write_on_demand", "Setup:0x10=0x1A"],
             parse_error("Options --every_boot and --no_every_boot cannot be given together"),
             INVALID_PARAMETER)
    plan.run("--every_boot refuses writes that undo each other",
             ["--every_boot", "--write_on_demand", "-r", "Setup:0x10(2)=0x0101", "Setup:0x11=0x2"],
             parse_error("Option --every_boot refuses writes that undo each other (variable Setup "
                         "is given different values at offset 0x11): every boot would write "
                         "again, and with -r reset again"),
             INVALID_PARAMETER)
    plan.run("--no_every_boot with a request", ["--no_every_boot", "Setup:0x10"],
             parse_error("Option --no_every_boot takes no VALUE_ARG and no other option"),
             INVALID_PARAMETER)
    plan.run("--every_boot checks the requests first: out of range",
             ["--every_boot", "--write_on_demand", "Setup:0x10=0x1A", "Setup:0x20"],
             lines("Error reading variable:",
                   "Specified offset 0x20 and value size 0x1 exceeds variable size 0x20"),
             ABORTED)
    plan.run("--every_boot checks the requests first: no such variable",
             ["--every_boot", "--write_on_demand", "Missing:0x0=0x1"],
             lines("Error writing variable:", "No variable with specified name found"), ABORTED)
    plan.run("--no_every_boot without entries prints nothing", ["--no_every_boot"], "", SUCCESS)
    plan.stored("the refusals store no entry", "SysPrep0000", GLOBAL, None)
    plan.stored("the refusals store no order", "SysPrepOrder", GLOBAL, None)

    plan.run("--every_boot stores the entry and names it", COMMAND,
             lines('Added SysPrep0000 "pokenv" to SysPrepOrder with options: ' + OPTIONS), SUCCESS)
    plan.run("a second --every_boot for this image is refused", COMMAND,
             lines("Error adding SysPrep entry:",
                   "SysPrep0000 already starts this image at every boot; remove it first with "
                   "--no_every_boot"),
             ABORTED)
    plan.stored("SysPrep0000 starts fs0:\\pokenv.efi with the options", "SysPrep0000", GLOBAL,
                ENTRY, "NV+RT+BS")
    plan.stored("SysPrepOrder lists it", "SysPrepOrder", GLOBAL, b"\x00\x00", "NV+RT+BS")
    plan.stored("registering writes nothing else", "Setup", GUID, SETUP, "NV+RT+BS")

    plan.boots("the first boot writes and resets once, the next skips the write and goes on",
               [(WRITES, RESETS), (SKIPS, GOES_ON)])

    # -- stage 1: the setting is in place; put it back ----------------------
    plan.stored("the entry wrote the byte", "Setup", GUID, SET, "NV+RT+BS")
    plan.setvar("Setup", GUID, SETUP)
    plan.boots("after setvar put the setting back, the entry writes and resets once again",
               [(WRITES, RESETS), (SKIPS, GOES_ON)])

    # -- stage 2: the entry removed ------------------------------------------
    plan.stored("the entry wrote the byte again", "Setup", GUID, SET, "NV+RT+BS")
    plan.run("--no_every_boot removes the entry and names it", ["--no_every_boot"],
             lines('Removed SysPrep0000 "pokenv" with options: ' + OPTIONS), SUCCESS)
    plan.stored("SysPrep0000 is gone", "SysPrep0000", GLOBAL, None)
    plan.stored("SysPrepOrder is gone with its last number", "SysPrepOrder", GLOBAL, None)
    plan.run("a second --no_every_boot finds nothing", ["--n"], "", SUCCESS)
    plan.setvar("Setup", GUID, SETUP)
    plan.boots("the boot after runs nothing", [])

    # -- stage 3 ---------------------------------------------------------------
    plan.stored("nothing wrote the byte", "Setup", GUID, SETUP, "NV+RT+BS")
