"""The image started from boot entries rather than the shell, so its load
options are the entry's optional data, raw: a request without the program's
name, a write, no data at all, an odd byte count, a text without its zero
unit or with two, a leading byte-order mark, a failed request and a warm
reset.

The shell makes each entry with `bcfg boot add` and `bcfg boot -opt` (a
fresh one per case, since a second -opt keeps the old bytes in front) and
ends its stage with a reset. On the way back, the boot manager starts one
entry through BootNext and then the entries placed at the head of
BootOrder; every entry there must fail, or the boot manager would start it
over and over. After an EFI_SUCCESS it opens the front page, left with
"Continue". The shell then takes the next stage and deletes the entries.

The image's text is taken from the serial console, between the boot
manager's line that starts the entry and the first line or screen control
that the firmware prints after it.
"""

import dataclasses
import re

import shell_plan
from shell_plan import lines
import uefi_machine

GUID = "5A5A0003-1111-4222-8333-444455556666"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"

# A new store holds Boot0000 to Boot0003 (UiApp, DVD, disk, shell), in this
# order in BootOrder. bcfg gives a new entry the lowest free number and
# addresses entries by their place in BootOrder.
FIRMWARE_ENTRIES = 4

# How an entry ends, besides the boot manager's text for an error status.
SUCCESS = "success"
RESET = "reset"
INVALID_PARAMETER = "Invalid Parameter"
ABORTED = "Aborted"

# How the serial console shows the end of an entry's run.
ENDED = {SUCCESS: "the front page (EFI_SUCCESS)", RESET: "a restart of the firmware"}

# The front page after an EFI_SUCCESS: once it is drawn, four cursor-downs
# bring the highlight from "Select Language" to "Continue".
FRONT_PAGE = (b'"UiApp" from ', b"<Enter>=Select Entry")
CONTINUE = b"\x1b[B" * 4 + b"\r"


def intake_error(message):
    return "Error parsing arguments:\r\n" + message + "\r\n"


def options(text):
    """Optional data as UTF-16LE, exactly the units of `text`."""
    return text.encode("utf-16-le", "surrogatepass")


class Entry:
    def __init__(self, label, data, out, ends):
        """`data` is the optional data (None: the entry has none), `out`
        the exact text expected on the console and `ends` SUCCESS, RESET or
        the boot manager's text for the status returned."""
        # The serial console shows every other character as '?'.
        if not out.isascii():
            raise ValueError("only ASCII can be compared on the serial console: %r" % (out,))
        self.label = label
        self.data = data
        self.out = out
        self.ends = ends


@dataclasses.dataclass(frozen=True)
class EveryBootCheck:
    """An entry at the end of BootOrder, started twice by the walk: its
    first run prints `first` and warm-resets, its second prints `second`
    and returns EFI_SUCCESS."""

    number: int
    label: str
    first: str
    second: str
    option: int
    description: str


@dataclasses.dataclass(frozen=True)
class EntryCheck:
    """A boot entry that the boot manager starts once, as Boot`option`
    named `description`, and how the image's run on it ends."""

    number: int
    label: str
    entry: Entry
    option: int
    description: str


class Plan(shell_plan.Plan):
    answers = ((FRONT_PAGE, CONTINUE),)

    def __init__(self, suite):
        super().__init__(suite)
        self.starts = 0
        self.resetting_entries = 0
        # Shell starts beyond one per start: after an entry's reset that the
        # shell's exit led to, and after the front page's Continue.
        self.shell_restarts = 0

    def start(self, boot_next, in_order=()):
        """One reset of the machine that starts `boot_next` and then the
        `in_order` entries, which must all return an error status."""
        for entry in in_order:
            if entry.ends in (SUCCESS, RESET):
                raise ValueError("an entry in BootOrder that does not fail comes round again: %s"
                                 % entry.label)
        self.starts += 1
        if boot_next.ends == RESET:
            self.resetting_entries += 1
        # With the entries of the last start deleted, numbers from 0004 are
        # free again.
        made = [(boot_next, FIRMWARE_ENTRIES, FIRMWARE_ENTRIES)]
        made += [(entry, place, FIRMWARE_ENTRIES + 1 + place)
                 for place, entry in enumerate(in_order)]
        for entry, place, option in made:
            number = self._new_case_number()
            description = "pokenv case %d" % number
            self.shell('bcfg boot add %d fs0:\\pokenv.efi "%s"' % (place, description))
            if entry.data is not None:
                self.files["in/e%d.bin" % number] = entry.data
                self.shell("bcfg boot -opt %d fs0:\\in\\e%d.bin" % (place, number))
            self.checks.append(EntryCheck(number, entry.label, entry, option, description))
        self.stages += 1
        stage = self.stages
        self.shell("set pkstage %d" % stage)
        self.shell("setvar BootNext -guid %s -bs -rt -nv =%02X%02X"
                   % (GLOBAL, FIRMWARE_ENTRIES & 0xFF, FIRMWARE_ENTRIES >> 8))
        self.shell("reset")
        self.shell(":pk%d" % stage)
        self.mark("STAGE %d" % stage)
        for _ in in_order:
            self.shell("bcfg boot rm 0")
        self.shell("bcfg boot rm %d" % FIRMWARE_ENTRIES)

    def every_boot(self, label, data, first, second):
        """An entry that the boot manager starts from BootOrder at every
        boot, as a tool re-applying settings would be: its first run prints
        `first` and warm-resets, the one on the next boot prints `second` and
        returns EFI_SUCCESS. The entry stands behind the shell, which reaches
        it by exiting with a status other than EFI_SUCCESS; so the entry
        must be in BootOrder at power-on, and the shell resets once after
        making it. The front page's Continue then starts the walk afresh,
        which runs the shell again. No other entry may be left when this
        is called."""
        number = self._new_case_number()
        description = "pokenv case %d" % number
        self.files["in/e%d.bin" % number] = data
        self.shell('bcfg boot add 99 fs0:\\pokenv.efi "%s"' % description)
        self.shell("bcfg boot -opt %d fs0:\\in\\e%d.bin" % (FIRMWARE_ENTRIES, number))
        self.checks.append(EveryBootCheck(number, label, first, second, FIRMWARE_ENTRIES,
                                          description))
        self.starts += 1  # the shell's reset, which brings the entry into the walk
        self.resetting_entries += 1
        self.shell_restarts += 2
        for line in ("reset", "exit 1", "exit 1"):
            self.stages += 1
            self.shell("set pkstage %d" % self.stages)
            self.shell(line)
            self.shell(":pk%d" % self.stages)
            self.mark("STAGE %d" % self.stages)
        self.shell("bcfg boot rm %d" % FIRMWARE_ENTRIES)

    # -- checking -------------------------------------------------------

    def _check(self, record, check, problems):
        if isinstance(check, EntryCheck):
            self._check_entry(record, check, problems)
        elif isinstance(check, EveryBootCheck):
            self._check_every_boot(record, check, problems)
        elif isinstance(check, shell_plan.StoredCheck) or (
                isinstance(check, shell_plan.RunCheck) and not check.staged):
            super()._check(record, check, problems)
        else:
            # Its resets are counted per start from an entry.
            problems.append("this plan cannot check a %s" % type(check).__name__)

    def _check_machine(self, record):
        problems = self._machine_problems(record)
        resets = record.resets()
        # The shell resets once per start; entries may reset once more.
        if len(resets) != self.starts + self.resetting_entries:
            problems.append("%d resets; expected %d by the shell and %d by the image"
                            % (len(resets), self.starts, self.resetting_entries))
        shells = len(record.shell_sessions())
        if shells != self.starts + 1 + self.shell_restarts:
            problems.append("%d shell starts for %d starts from entries" % (shells, self.starts))
        stages = [int(found) for found in re.findall(rb"@@@STAGE (\d+)\r\n", record.serial)]
        if stages != list(range(1, self.stages + 1)):
            problems.append("the stages ran in the order %r" % (stages,))
        return shell_plan.Outcome("%s: the machine boots, starts every entry and powers off"
                                  % self.suite, problems)

    @staticmethod
    def _entry_runs(record, option, description):
        """Each start of Boot`option` named `description`: what the image
        printed, and how the run ended, in words."""
        name = b'Boot%04X "%s"' % (option, description.encode("ascii"))
        starting = re.compile(rb"BdsDxe: starting " + re.escape(name) + rb" from [^\r\n]*\r\n")
        runs = []
        for start in starting.finditer(record.serial):
            after = record.serial[start.end():]
            # What the firmware prints next: a line of the boot manager, or
            # the screen controls of a restart (or of the front page).
            cut = min(at for at in (after.find(b"BdsDxe: "), after.find(b"\x1b"), len(after))
                      if at >= 0)
            console, follows = after[:cut].decode("latin-1"), after[cut:]
            failed = re.match(rb"BdsDxe: failed to start " + re.escape(name)
                              + rb" from [^\r\n]*: ([^\r\n]*)\r\n", follows)
            if failed:
                ended = "the status " + failed.group(1).decode("latin-1")
            elif re.match(rb'BdsDxe: loading Boot[0-9A-F]{4} "UiApp" from ', follows):
                ended = ENDED[SUCCESS]
            elif follows.startswith(b"\x1b"):
                ended = ENDED[RESET]
            else:
                ended = "%r" % follows[:80]
            runs.append((console, ended))
        return runs

    @classmethod
    def _check_entry(cls, record, check, problems):
        entry = check.entry
        runs = cls._entry_runs(record, check.option, check.description)
        if not runs:
            problems.append("the boot manager did not start %s" % check.description)
            return
        if len(runs) > 1:
            problems.append("the boot manager started %s %d times" % (check.description, len(runs)))
        console, ended = runs[0]
        shell_plan.Plan._compare("console output", entry.out, console, problems)
        wanted = ENDED.get(entry.ends, "the status " + entry.ends)
        if ended != wanted:
            problems.append("the image's run was followed by %s, expected %s" % (ended, wanted))

    @classmethod
    def _check_every_boot(cls, record, check, problems):
        runs = cls._entry_runs(record, check.option, check.description)
        if len(runs) != 2:
            problems.append("the boot manager started %s %d times, expected twice"
                            % (check.description, len(runs)))
            return
        for which, (console, ended), out, wanted in (("first", runs[0], check.first, RESET),
                                                     ("second", runs[1], check.second, SUCCESS)):
            shell_plan.Plan._compare("console output of the %s run" % which, out, console, problems)
            if ended != ENDED[wanted]:
                problems.append("the %s run was followed by %s, expected %s"
                                % (which, ended, ENDED[wanted]))


def build(plan):
    start = bytes.fromhex("1122334455")
    plan.setvar("PkBoot", GUID, start)

    plan.start(
        Entry("a request without the program's name: the first word is parsed",
              options("PkBoot:0x1\0"), lines("PkBoot:0x1=0x22"), SUCCESS),
        [
            Entry("no optional data: LoadOptions NULL", None,
                  intake_error("Error loading options: NotSet"), INVALID_PARAMETER),
            Entry("optional data of an odd byte count", b"abc",
                  intake_error("Error loading options: NotAligned"), INVALID_PARAMETER),
            Entry("a text without its zero unit", options("abc"),
                  intake_error("Error loading options: InvalidString(NotNulTerminated)"),
                  INVALID_PARAMETER),
            Entry("a text with a second zero unit", options("abc\0\0"),
                  intake_error("Error loading options: InvalidString(InteriorNul(3))"),
                  INVALID_PARAMETER),
            Entry("a byte-order mark in front of the data is dropped",
                  options("\ufeffPkBoot:0x3 PkBoot:0x5\0"),
                  lines("PkBoot:0x3=0x44", "Error reading variable:",
                        "Specified offset 0x5 and value size 0x1 exceeds variable size 0x5"),
                  ABORTED),
            Entry("error positions count the byte-order mark", options("\ufeffabc\0\0"),
                  intake_error("Error loading options: InvalidString(InteriorNul(4))"),
                  INVALID_PARAMETER),
            Entry("a path to the program is dropped; a failed request returns EFI_ABORTED "
                  "and keeps -r from resetting",
                  options("fs0:\\pokenv.efi -r PkBoot:0x2 PkBoot:0x5\0"),
                  lines("PkBoot:0x2=0x33", "Error reading variable:",
                        "Specified offset 0x5 and value size 0x1 exceeds variable size 0x5"),
                  ABORTED),
        ])

    plan.start(Entry("a write", options("PkBoot:0x0=0x5A\0"), lines("PkBoot:0x0=0x5A"), SUCCESS))
    plan.stored("the write from the boot entry is stored", "PkBoot", GUID,
                bytes.fromhex("5A22334455"), "NV+RT+BS")

    # No words: the requests come from the console, which holds no key
    # strokes when the boot manager starts the image.
    plan.start(Entry("the empty text runs the empty script from the console",
                     options("\0"), "", SUCCESS))

    plan.start(Entry("-r warm-resets after the read", options("-r PkBoot:0x0\0"),
                     lines("PkBoot:0x0=0x5A"), RESET))

    # Settings re-applied at every boot: the boot that stores them resets
    # once, the next finds them in place and goes on without a reset.
    plan.every_boot("-r --write_on_demand from BootOrder resets only after a boot that stored a write",
                    options("-r --write_on_demand PkBoot:0x0 PkBoot:0x4=0x77\0"),
                    lines("PkBoot:0x0=0x5A", "PkBoot:0x4=0x77"),
                    lines("PkBoot:0x0=0x5A", "PkBoot:0x4=0x77 # Writing skipped"))
    plan.stored("the write from the entry at every boot is stored", "PkBoot", GUID,
                bytes.fromhex("5A22334477"), "NV+RT+BS")
