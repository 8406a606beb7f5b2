"""A non-volatile store filled until the firmware refuses new variables,
then a write of an existing variable: OVMF makes room for its new copy by
compacting the whole store first, silently, for 40 to 55 s under TCG. The
write succeeds, and `dmpstore -all` before and after shows that only its
bytes changed and that the compaction kept every other variable whole.
"""

import dataclasses
import random

import shell_plan
import variable_dump
from shell_plan import SUCCESS, lines
from variable_dump import NV_BS_RT, Variable

GUID = "5A5A0030-1111-4222-8333-444455556666"
# Large variables first, then ever smaller ones: each tier fills what the
# one before left, until not even a variable of one byte fits.
FILL_TIERS = ((0x2000, 36), (0x400, 10), (0x100, 6), (0x40, 6), (0x10, 6), (0x1, 6))
TARGET_SIZE = 0x400
# Measured on an idle machine: the load about 50 s (more when the firmware
# compacts the store on the way), the compaction 40 to 55 s. A busy CI
# machine may take several times as long.
QUIET_SECONDS = 300


def fill_variables(rng):
    variables = [Variable("PkFullTarget", GUID, NV_BS_RT, rng.randbytes(TARGET_SIZE))]
    for size, count in FILL_TIERS:
        variables += [Variable("PkFill%04X_%02d" % (size, index), GUID, NV_BS_RT,
                               rng.randbytes(size))
                      for index in range(count)]
    return variables


@dataclasses.dataclass(frozen=True)
class RefusedCheck:
    number: int
    label: str
    file: str
    name: str


@dataclasses.dataclass(frozen=True)
class CompactedCheck:
    """The variable store's flash holds `new` once and `old` nowhere. An
    update leaves the old copy in the flash, marked deleted, until the
    firmware compacts the store; so `old` gone means it was compacted."""
    number: int
    label: str
    old: bytes
    new: bytes


class Plan(variable_dump.StorePlan):
    def _check(self, record, check, problems):
        if isinstance(check, RefusedCheck):
            text = shell_plan.decode_shell_file(record.file(check.file)) or ""
            if check.name not in variable_dump.refused_by_load(text):
                problems.append("%s was not refused" % check.name)
        elif isinstance(check, CompactedCheck):
            flash = record.variable_flash
            if flash.count(check.new) != 1:
                problems.append("the flash holds the new content %d times" % flash.count(check.new))
            if check.old in flash:
                problems.append("the flash still holds the old content: no compaction")
        else:
            super()._check(record, check, problems)

    def measurements(self, record):
        figures = ["full store: " + self.store_figures(record, "full.dmp")]
        text = shell_plan.decode_shell_file(record.file("fill.txt")) or ""
        figures.append("the fill tried %d variables, the firmware refused %d"
                       % (text.count("\nVariable "), len(variable_dump.refused_by_load(text))))
        for label, start, end in (("filling", "LOAD fill", "LOADED fill"),
                                  ("listing the full store", "DUMP full.dmp", "DUMPED full.dmp"),
                                  ("the write", "WRITE", "WRITTEN"),
                                  ("listing it again", "DUMP after.dmp", "DUMPED after.dmp")):
            seconds = self.phase_seconds(record, start, end)
            if seconds is not None:
                figures.append("%s: %.1f s" % (label, seconds))
        return figures


def build(plan):
    rng = random.Random(20240612)
    variables = fill_variables(rng)
    target, first_fill, smallest = variables[0], variables[1], variables[-1]
    filled = plan.load("fill", variables, quiet_seconds=QUIET_SECONDS)
    plan.checks.append(variable_dump.LoadCheck(
        0, "the firmware refuses new variables once the store is full", filled, None))
    plan.checks.append(RefusedCheck(
        0, "the store is full: not even the last variable of one byte found room", filled,
        smallest.name))
    full = plan.dump("full.dmp")
    plan.checks.append(variable_dump.StoreCheck(
        0, "the full store holds exactly the variables the firmware took", full, variables,
        refused_in=filled))

    value = 0x5AA5C33C
    written = "PkFullTarget:0x%X(4)=0x%08X" % (TARGET_SIZE - 4, value)
    patched = target.data[:-4] + value.to_bytes(4, "little")
    plan.mark("WRITE")
    # One SetVariable only: after the compaction the store holds little
    # room again, and a second write could start a second compaction.
    plan.quiet_step(QUIET_SECONDS)
    plan.run("a write into the full store succeeds, between two reads",
             ["PkFill2000_00:0x1FF8(8)", written, "PkFullTarget:0x%X(4)" % (TARGET_SIZE - 4)],
             lines("PkFill2000_00:0x1FF8(8)=0x%016X" % int.from_bytes(first_fill.data[-8:],
                                                                     "little"),
                   written, written),
             SUCCESS)
    plan.mark("WRITTEN")
    after = plan.dump("after.dmp")
    plan.checks.append(variable_dump.StoreCheck(
        0, "the compacted store changed in exactly the written bytes", full, [], after,
        {target.key: patched}))
    plan.checks.append(CompactedCheck(
        0, "the write went through a compaction of the store", target.data, patched))
