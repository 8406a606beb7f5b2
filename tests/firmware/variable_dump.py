"""Whole variable stores in and out of the EDK II shell's dmpstore.

`dmpstore -all -l FILE` sets every variable that FILE holds, in the record
format that `dmpstore -s` writes (measured by saving variables and reading
the bytes back): the name's size and the data's size as 32-bit little-endian
numbers, the name in UTF-16LE with its zero unit, the GUID in its memory
layout, the attributes as a 32-bit number, the data, and a CRC-32 of all of
that. It sets them in file order, and a variable the firmware refuses is
reported ("Failed to set variable NAME: Out of Resources.") without ending
the load. Loading hundreds of variables this way takes seconds, where the
shell's setvar spends about two seconds on every thousand bytes of data.

`dmpstore -all` lists every variable; `listing` reads that into a table by
GUID and name, and `store_differences` compares two such tables.
"""

import dataclasses
import struct
import uuid
import zlib
from typing import Optional

import shell_plan

NON_VOLATILE = 0x1
BOOTSERVICE_ACCESS = 0x2
RUNTIME_ACCESS = 0x4
NV_BS_RT = NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS
BS_RT = BOOTSERVICE_ACCESS | RUNTIME_ACCESS

# Every variable of this OVMF is refused when its name (with the zero unit)
# and its data together are longer than this.
LARGEST_NAME_AND_DATA = 0x83C4
# What one more copy of a variable takes in the non-volatile store besides
# its name and data: the header of an authenticated-variables store.
HEADER_SIZE = 0x3C

LOAD_REFUSED = "dmpstore: Failed to set variable "


@dataclasses.dataclass
class Variable:
    name: str
    guid: str        # canonical text, upper case
    attributes: int
    data: bytes

    @property
    def key(self):
        return (self.guid, self.name)

    @property
    def name_size(self):
        return 2 * (len(self.name) + 1)

    def store_size(self):
        """Bytes one copy of it takes in the non-volatile store."""
        return (HEADER_SIZE + self.name_size + len(self.data) + 3) // 4 * 4


def attribute_text(attributes):
    """The attributes as dmpstore writes them: NV+RT+BS, say."""
    names = [(NON_VOLATILE, "NV"), (RUNTIME_ACCESS, "RT"), (BOOTSERVICE_ACCESS, "BS")]
    return "+".join(text for bit, text in names if attributes & bit)


def load_file(variables):
    """The file that `dmpstore -all -l` sets `variables` from, in order."""
    records = bytearray()
    for variable in variables:
        name = (variable.name + "\0").encode("utf-16-le")
        record = (struct.pack("<II", len(name), len(variable.data)) + name
                  + uuid.UUID(variable.guid).bytes_le + struct.pack("<I", variable.attributes)
                  + variable.data)
        records += record + struct.pack("<I", zlib.crc32(record))
    return bytes(records)


def refused_by_load(text):
    """The names that a `dmpstore -l` listing says the firmware refused."""
    refused = []
    for line in text.splitlines():
        if line.startswith(LOAD_REFUSED):
            refused.append(line[len(LOAD_REFUSED):].rsplit(": ", 1)[0])
    return refused


def listing(data):
    """A `dmpstore -all` listing saved with `>`, as {(GUID, name): entry}
    (shell_plan.DumpedVariable), and the keys listed more than once."""
    table = {}
    repeated = []
    for entry in shell_plan.parse_dmpstore(shell_plan.decode_shell_file(data) or ""):
        key = (entry.guid, entry.name)
        if key in table:
            repeated.append(key)
        table[key] = entry
    return table, repeated


def _changed_offsets(old, new):
    return [i for i in range(max(len(old), len(new)))
            if i >= len(old) or i >= len(new) or old[i] != new[i]]


def _show_offsets(offsets, limit=8):
    shown = ", ".join("0x%X" % offset for offset in offsets[:limit])
    return shown + (" and %d more" % (len(offsets) - limit) if len(offsets) > limit else "")


def store_differences(before, after, expected):
    """Problems where the listing `after` is not the listing `before` with
    exactly the changes of `expected` ({(GUID, name): bytes}, the data that
    those variables must hold afterwards): each variable keeps its name,
    GUID, attributes and size, and only the expected bytes differ."""
    problems = []
    for key in sorted(set(before) | set(after)):
        label = "%s:%s" % (key[0], shell_plan.show(key[1], 80))
        if key not in after:
            problems.append("%s is gone" % label)
            continue
        if key not in before:
            problems.append("%s appeared (%d bytes)" % (label, len(after[key].data)))
            continue
        old, new = before[key], after[key]
        if old.attributes != new.attributes:
            problems.append("%s: attributes %s, were %s" % (label, new.attributes, old.attributes))
        wanted = expected.get(key, old.data)
        if len(new.data) != len(wanted):
            problems.append("%s: size 0x%X, expected 0x%X" % (label, len(new.data), len(wanted)))
        elif new.data != wanted:
            problems.append("%s: bytes at %s differ from the expected ones (requested ones: %s)"
                            % (label, _show_offsets(_changed_offsets(wanted, new.data)),
                               _show_offsets(_changed_offsets(old.data, wanted))))
    return problems


def planned_differences(planned, dumped):
    """Problems where the listing `dumped` does not hold the `planned`
    variables exactly (name, GUID, attributes and data)."""
    problems = []
    for variable in planned:
        label = "%s:%s" % (variable.guid, shell_plan.show(variable.name, 80))
        entry = dumped.get(variable.key)
        if entry is None:
            problems.append("%s is missing" % label)
        elif entry.attributes != attribute_text(variable.attributes):
            problems.append("%s: attributes %s, expected %s"
                            % (label, entry.attributes, attribute_text(variable.attributes)))
        elif entry.data != variable.data:
            problems.append("%s: %d bytes, differing at %s"
                            % (label, len(entry.data),
                               _show_offsets(_changed_offsets(variable.data, entry.data))))
    return problems


@dataclasses.dataclass(frozen=True)
class LoadCheck:
    """The `dmpstore -l` output saved in `file` names exactly the variables
    `refused` as refused by the firmware (None: any, but at least one)."""
    number: int
    label: str
    file: str
    refused: Optional[list]


@dataclasses.dataclass(frozen=True)
class StoreCheck:
    """The listing `before` holds `planned` (Variables) exactly, except
    those that the load output `refused_in` says the firmware refused,
    which it does not hold at all; the listing `after`, if given, is
    `before` with only the changes of `expected` ({(GUID, name): bytes})."""
    number: int
    label: str
    before: str
    planned: list
    after: Optional[str] = None
    expected: dict = dataclasses.field(default_factory=dict)
    refused_in: Optional[str] = None


class StorePlan(shell_plan.Plan):
    """A plan that loads and lists whole variable stores."""

    def load(self, name, variables, quiet_seconds=None):
        """Sets `variables` with `dmpstore -all -l`, saving its output in
        fs0:\\out\\NAME.txt; returns that file's name. Nothing shows on the
        console meanwhile: a load that may take longer than the stall limit
        is announced as a quiet step of `quiet_seconds`."""
        self.files["in/%s.bin" % name] = load_file(variables)
        self.mark("LOAD " + name)
        if quiet_seconds is not None:
            self.quiet_step(quiet_seconds)
        self.shell("dmpstore -all -l fs0:\\in\\%s.bin > fs0:\\out\\%s.txt" % (name, name))
        self.mark("LOADED " + name)
        return name + ".txt"

    def dump(self, name):
        """Saves `dmpstore -all` in fs0:\\out\\NAME."""
        self.mark("DUMP " + name)
        self.shell("dmpstore -all > fs0:\\out\\%s" % name)
        self.mark("DUMPED " + name)
        return name

    def phase_seconds(self, record, start, end):
        """Seconds between the markers `start` and `end`, or None."""
        started = record.seen_at(shell_plan.marker_seen(start))
        ended = record.seen_at(shell_plan.marker_seen(end))
        return None if started is None or ended is None else ended - started

    def _check(self, record, check, problems):
        if isinstance(check, LoadCheck):
            self._check_load(record, check, problems)
        elif isinstance(check, StoreCheck):
            self._check_store(record, check, problems)
        else:
            super()._check(record, check, problems)

    @staticmethod
    def _check_load(record, check, problems):
        text = shell_plan.decode_shell_file(record.file(check.file))
        if text is None:
            problems.append("no output of the load: it was not reached")
            return
        refused = refused_by_load(text)
        if check.refused is None and not refused:
            problems.append("the firmware took every variable")
        elif check.refused is not None and refused != check.refused:
            problems.append("the firmware refused %s, expected %s"
                            % (shell_plan.show(refused, 400), shell_plan.show(check.refused, 400)))

    @staticmethod
    def _listing(record, name, problems):
        table, repeated = listing(record.file(name))
        if not table:
            problems.append("no listing %s: it was not reached" % name)
        problems += ["%s listed twice in %s" % (key, name) for key in repeated]
        return table

    def _check_store(self, record, check, problems):
        before = self._listing(record, check.before, problems)
        if not before:
            return
        planned = check.planned
        if check.refused_in is not None:
            refused = set(refused_by_load(
                shell_plan.decode_shell_file(record.file(check.refused_in)) or ""))
            planned = [v for v in planned if v.name not in refused]
            problems += ["%s was refused but is stored" % v.name for v in check.planned
                         if v.name in refused and v.key in before]
        problems += planned_differences(planned, before)
        if check.after is None:
            return
        after = self._listing(record, check.after, problems)
        if after:
            problems += store_differences(before, after, check.expected)

    @staticmethod
    def store_figures(record, name):
        """The number of variables in the listing `name` and their bytes of
        data and of names, as a text."""
        table, _ = listing(record.file(name))
        return ("%d variables, %d bytes of data and %d of names"
                % (len(table), sum(len(entry.data) for entry in table.values()),
                   sum(2 * (len(key[1]) + 1) for key in table)))
