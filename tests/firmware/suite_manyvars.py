"""A store of hundreds of variables: long and non-ASCII names, same-named
variables under GUIDs whose bytes sort the other way round, variables of
the largest size this OVMF takes. One script of more than a thousand reads
and writes runs against it, and `dmpstore -all` before and after shows that
exactly the requested bytes changed and nothing else in the whole store.

The expected output and the expected store come from a model of the
requests kept here: the store as loaded, the candidates of a name ordered
by GUID, plain requests first and then the assignments, write_on_demand
skipping writes of the stored bytes.
"""

import dataclasses
import random
from typing import Optional

import shell_plan
import variable_dump
from shell_plan import SUCCESS
from variable_dump import BS_RT, NV_BS_RT, Variable

GUID = "5A5A0020-1111-4222-8333-444455556666"
# Same-named variables: Data1 0x00000100 is stored 00 01 00 00 and sorts
# after 0x000000FF, stored FF 00 00 00; the last two differ in Data4 only.
TWIN_GUIDS = ("00000100-0000-4000-8000-0000000000A1", "000000FF-0000-4000-8000-0000000000A2",
              "01000000-0000-4000-8000-0000000000A3", "00010000-0000-4000-8000-0000000000A4",
              "00010000-0000-4000-8000-0000000000A5")
SETUP_GUIDS = ("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "80000000-0000-4000-8000-0000000000B1",
               "7FFFFFFF-FFFF-4FFF-8FFF-0000000000B2")
# Each copy that a write leaves behind stays in the non-volatile store
# until the firmware compacts it, which takes 40 to 55 s under TCG. The
# store as loaded leaves about 110 KiB of its 256 KiB, less what the boot
# left behind; the writes stay below this.
NV_WRITE_BUDGET = 72 * 1024
REQUESTS = 1100
SEED = 20240611


@dataclasses.dataclass
class Target:
    """What a request names: VAR_NAME and the VAR_ID that picks the
    variable (None when the name is unique and no id is written)."""
    name: str
    var_id: Optional[int]
    variable: Variable


def store_variables(rng):
    """The variables loaded before the script runs."""
    variables = []

    def add(name, guid, attributes, size):
        variables.append(Variable(name, guid, attributes, rng.randbytes(size)))

    sizes = (1, 2, 3, 4, 7, 8, 9, 16, 24, 31, 32, 48, 64, 100, 128, 200)
    for index in range(300):
        # Names of 12 to 100 units.
        add("PkMany%03d" % index + "abcdefghijklmnopqrstuvwxyz"[index % 26] * (index * 7 % 89),
            GUID, NV_BS_RT, rng.choice(sizes))
    for index in range(100):
        add("PkFleeting%03d" % index, GUID, BS_RT, rng.choice(sizes + (300, 512)))
    for length in (130, 600, 1200):
        add("PkLong" + "N" * (length - 6), GUID, NV_BS_RT, 40)
    for name in ("PkÜmlautÄÖß", "Pk€uro", "Pk日本語の名前", "Pk Space Name", "PkΩmega"):
        add(name, GUID, NV_BS_RT, 24)
    for guid, size in zip(TWIN_GUIDS, (5, 1, 17, 64, 9)):
        add("PkTwin", guid, NV_BS_RT, size)
    for guid, size in zip(SETUP_GUIDS, (0x400, 0x10, 0x80)):
        add("Setup", guid, NV_BS_RT, size)
    twin_name = "PkTwinWithAMuchLongerNameThanTheWalkStartsWith"
    add(twin_name, TWIN_GUIDS[0], BS_RT, 33)
    add(twin_name, TWIN_GUIDS[1], NV_BS_RT, 12)
    # Of the largest size: name and data fill the firmware's limit exactly,
    # or fall one byte short of it.
    for name, attributes, short in (("PkLargest", NV_BS_RT, 0),
                                    ("PkLargestButOneByteWithALongerName", NV_BS_RT, 1),
                                    ("PkLargestVolatile", BS_RT, 0)):
        size = variable_dump.LARGEST_NAME_AND_DATA - 2 * (len(name) + 1) - short
        add(name, GUID, attributes, size)
    return variables


class Model:
    """The store as the requests see it, and the console text they make."""

    def __init__(self, variables):
        self.data = {v.key: bytearray(v.data) for v in variables}
        self.by_name = {}
        for variable in variables:
            self.by_name.setdefault(variable.name, []).append(variable)
        for candidates in self.by_name.values():
            candidates.sort(key=lambda v: v.guid)
        self.output = []
        self.nv_write_bytes = 0
        self.writes = 0
        self.skipped = 0

    def run(self, target, offset, size, value, write_on_demand):
        content = self.data[target.variable.key]
        assert offset + size <= len(content)
        line = target.name
        if target.var_id is not None:
            line += "(%d)" % target.var_id
        line += ":0x%X" % offset
        if size != 1:
            line += "(%d)" % size
        if value is None:
            stored = bytes(content[offset:offset + size])
        else:
            stored = (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
        shown = int.from_bytes(stored, "little")
        line += "=0x%0*X" % (2 * size, shown) if size else "=0x0"
        if value is not None:
            if write_on_demand and content[offset:offset + size] == stored:
                line += " # Writing skipped"
                self.skipped += 1
            else:
                content[offset:offset + size] = stored
                self.writes += 1
                if target.variable.attributes & variable_dump.NON_VOLATILE:
                    self.nv_write_bytes += target.variable.store_size()
        self.output.append(line + "\r\n")


def pick_target(rng, model, variable):
    candidates = model.by_name[variable.name]
    if len(candidates) > 1:
        return Target(variable.name, candidates.index(variable), variable)
    # A unique name with an id: the id is not looked at.
    return Target(variable.name, rng.choice((None,) * 9 + (7,)), variable)


def request_text(target, offset, size, value, rng):
    """The request as a script line, in either notation where both work."""
    text = target.name
    if target.var_id is not None:
        text += "(%s)" % rng.choice(("%d", "0x%X")) % target.var_id
    text += ":" + rng.choice(("0x%X", "0x%x", "%d")) % offset
    if size != 1 or rng.random() < 0.2:
        text += "(%s)" % rng.choice(("%d", "0x%X")) % size
    if value is not None:
        text += "=" + rng.choice(("0x%X", "0x%X", "%d")) % value
    return text


def place(rng, variable):
    """An offset and a value size that lie inside the variable, at its
    ends often."""
    size = rng.choice((0, 1, 1, 1, 2, 2, 3, 4, 4, 5, 6, 7, 8, 8))
    size = min(size, len(variable.data))
    last = len(variable.data) - size
    offset = rng.choice((0, last, last, rng.randint(0, last), rng.randint(0, last)))
    return offset, size


def script(rng, variables, model):
    """The script's lines (without line ends) and the model run through
    them. Plain requests run in script order; the assignments after them."""
    by_kind = {
        "nv": [v for v in variables if v.attributes & variable_dump.NON_VOLATILE
               and len(v.data) < 0x1000],
        "volatile": [v for v in variables if not v.attributes & variable_dump.NON_VOLATILE],
        "large": [v for v in variables if len(v.data) > 0x8000],
    }
    lines = ["# A thousand requests against a store of hundreds of variables", "@write_on_demand"]
    assignments = {}
    definitions = 0
    for number in range(REQUESTS):
        kind = rng.choice(("nv", "nv", "nv", "volatile", "volatile", "large"))
        variable = rng.choice(by_kind[kind])
        target = pick_target(rng, model, variable)
        offset, size = place(rng, variable)
        is_write = rng.random() < 0.4
        # Writes of large non-volatile variables cost 0x83C4 bytes of store
        # each: one is planned, at the very end of PkLargest.
        if is_write and kind == "large" and variable.attributes & variable_dump.NON_VOLATILE:
            is_write = False
        if not is_write:
            lines.append(request_text(target, offset, size, None, rng))
            model.run(target, offset, size, None, True)
            continue
        current = int.from_bytes(model.data[variable.key][offset:offset + size], "little")
        # A wider value would refuse the whole script: values fit their size.
        value = rng.choice((current, rng.getrandbits(8 * size) if size else 0,
                            rng.getrandbits(64) & ((1 << (8 * size)) - 1)))
        if number % 25 == 0:
            # Defined here, assigned anywhere: it runs after all requests.
            definitions += 1
            name = "knob%d" % definitions
            text = request_text(target, offset, size, None, rng)
            lines.append("%s:=%s" % (name, text))
            assignments[name] = (target, offset, size, value)
            lines.insert(rng.randint(2, len(lines)), "$%s=0x%X" % (name, value))
            continue
        lines.append(request_text(target, offset, size, value, rng)
                     + rng.choice(("", "", " # tuned")))
        model.run(target, offset, size, value, True)
    largest = next(v for v in variables if v.name == "PkLargest")
    lines.append("PkLargest:0x%X(8)=0x0123456789ABCDEF" % (len(largest.data) - 8))
    model.run(Target("PkLargest", None, largest), len(largest.data) - 8, 8,
              0x0123456789ABCDEF, True)
    # The assignments run in the order in which they stand in the script.
    for line in lines:
        if line.startswith("$"):
            target, offset, size, value = assignments[line[1:].split("=")[0]]
            model.run(target, offset, size, value, True)
    if model.nv_write_bytes > NV_WRITE_BUDGET:
        raise ValueError("the script's writes take %d bytes of non-volatile store, more than %d"
                         % (model.nv_write_bytes, NV_WRITE_BUDGET))
    return lines


class Plan(variable_dump.StorePlan):
    def __init__(self, suite):
        super().__init__(suite)
        self.measured = []

    def measurements(self, record):
        lines = ["store: " + self.store_figures(record, "before.dmp")] + self.measured
        before, _ = variable_dump.listing(record.file("before.dmp"))
        after, _ = variable_dump.listing(record.file("after.dmp"))
        changed = [sum(x != y for x, y in zip(entry.data, after[key].data))
                   for key, entry in before.items() if key in after]
        lines.append("the script changed %d bytes in %d variables"
                     % (sum(changed), sum(1 for count in changed if count)))
        for label, start, end in (("loading", "LOAD store", "LOADED store"),
                                  ("listing the store", "DUMP before.dmp", "DUMPED before.dmp"),
                                  ("the script", "RUN", "RAN"),
                                  ("listing it again", "DUMP after.dmp", "DUMPED after.dmp")):
            seconds = self.phase_seconds(record, start, end)
            if seconds is not None:
                lines.append("%s: %.1f s" % (label, seconds))
        return lines


def build(plan):
    rng = random.Random(SEED)
    variables = store_variables(rng)
    model = Model(variables)
    lines = script(rng, variables, model)
    text = "".join(line + rng.choice(("\r\n", "\n")) for line in lines)
    stdin = shell_plan.utf16_file(text)
    plan.measured.append("the plan loads %d variables; script: %d lines, %d requests, %d bytes; "
                         "%d writes, %d skipped, %d bytes of non-volatile store written"
                         % (len(variables), len(lines), len(model.output), len(stdin),
                            model.writes, model.skipped, model.nv_write_bytes))

    # One byte over the firmware's limit: the only variable it refuses.
    too_large = Variable("PkLargestPlusOne", GUID, NV_BS_RT, b"")
    too_large.data = bytes(variable_dump.LARGEST_NAME_AND_DATA - too_large.name_size + 1)
    loaded = plan.load("store", variables + [too_large])
    plan.checks.append(variable_dump.LoadCheck(
        0, "the firmware takes every variable of the store but one a byte too large", loaded,
        [too_large.name]))
    before = plan.dump("before.dmp")
    plan.checks.append(variable_dump.StoreCheck(0, "the listing shows every variable as loaded",
                                                before, variables + [too_large],
                                                refused_in=loaded))
    plan.mark("RUN")
    # The run prints into a file only: about 50 s on an idle machine, each
    # request walking the whole store.
    plan.quiet_step(240)
    plan.run("the script of %d requests prints the model's lines" % len(model.output), None,
             "".join(model.output), SUCCESS, stdin=stdin)
    plan.mark("RAN")
    after = plan.dump("after.dmp")
    plan.checks.append(variable_dump.StoreCheck(
        0, "the whole store changed in exactly the requested bytes", before, variables, after,
        {key: bytes(data) for key, data in model.data.items()}))
