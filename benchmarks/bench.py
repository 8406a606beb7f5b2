#!/usr/bin/env python3
"""The benchmark harness behind scripts/bench: prints one table of figures.

Host rows: instructions that callgrind counts inside the call of efi_main,
for the tool (bench_tool) and for the floor program (bench_floor), both on
the fast store of run_case.cpp. The store's own share (the inclusive cost
of its services) is shown for each and subtracted from both before the
ratio. Every row also checks that tool and floor printed the same text and
returned the same status, so the floor stays a floor of the same work.

OVMF rows: one boot of QEMU with OVMF; the EDK II shell runs the tool and
the floor image in turn on the same script through `<` and `>`, first on
the default store (plus the one variable the script reads), then on the
store grown by 300 variables. Each run is timed from the host by the
arrival of the markers that the startup script echoes on the serial
console before and after it. The ratio is the median of the ratios of
neighbouring tool and floor runs.

Last row: the sizes of the two images in bytes.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

SERVICE_FUNCTION = "bench::service::"


class BenchError(Exception):
    pass


# --- Host cases ---------------------------------------------------------

SIZES = (1, 2, 4, 8)


def request(index, name="Setup", span=0x1F8):
    """A read of a different offset and size each time, all inside the
    0x200 bytes of the first Setup."""
    size = SIZES[index % 4]
    offset = (index * 13) % span
    if size == 1:
        return "%s:0x%X" % (name, offset)
    return "%s:0x%X(%d)" % (name, offset, size)


def read_lines(count):
    return "".join(request(i) + "\n" for i in range(count))


def mixed_lines(count):
    """Blocks of a comment, a definition, an assignment through it, a read
    with a trailing comment and a keyword. Every other assignment stores
    the bytes already there, which write_on_demand skips."""
    lines = []
    block = 0
    while len(lines) < count:
        offset = (block * 6) % 0x1F0
        stored = ((7 * offset + 3) & 0xFF) | (((7 * (offset + 1) + 3) & 0xFF) << 8)
        value = stored if block % 2 == 0 else (stored ^ 0x5A5A)
        lines += [
            "# block %d" % block,
            "opt%d:=Setup:0x%X(2)" % (block, offset),
            "$opt%d=0x%X" % (block, value),
            "  %s  # read %d" % (request(block), block),
            "@write_on_demand",
        ]
        block += 1
    return "".join(line + "\n" for line in lines[:count])


class Case:
    def __init__(self, label, variables, same_named=1, command_line=None, script=None):
        self.label = label
        self.variables = variables
        self.same_named = same_named
        self.command_line = command_line
        self.script = script
        self.key = re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")


def host_cases(smoke):
    def n(number):
        return "{:,}".format(number)

    if smoke:
        stores, reads, script_lines, same_named = (10, 30), 20, (50,), 5
    else:
        stores, reads, same_named = (100, 1000, 10000), 1000, 100
        script_lines = (1000, 10000, 100000)
    cases = []
    for size in stores:
        cases.append(Case("read, %s variables" % n(size), size,
                          command_line="pokenv.efi Setup:0x10"))
    for size in stores:
        cases.append(Case("write, %s variables" % n(size), size,
                          command_line="pokenv.efi Setup:0x10=0x5A"))
    line_store = 100 if not smoke else 10
    cases.append(Case("%s reads, command line, %s variables" % (n(reads), n(line_store)),
                      line_store, command_line="pokenv.efi " + " ".join(request(i) for i in range(reads))))
    cases.append(Case("%s reads, script, %s variables" % (n(reads), n(line_store)), line_store,
                      script=read_lines(reads)))
    intake_store = 10
    for count in script_lines:
        cases.append(Case("script, %s read lines, %d variables" % (n(count), intake_store),
                          intake_store, script=read_lines(count)))
    for count in script_lines:
        cases.append(Case("script, %s mixed lines, %d variables" % (n(count), intake_store),
                          intake_store, script=mixed_lines(count)))
    cases.append(Case("table of %d same-named variables" % same_named, same_named,
                      same_named=same_named, command_line="pokenv.efi Setup:0x0"))
    return cases


class Profile:
    """A callgrind output file, its costs gathered by function name. The
    compiler's line tables can give one function several file names (its
    own code, and code it took in from headers), so names, not callgrind's
    file-and-name entries, are the unit here."""

    def __init__(self, path):
        self.path = path
        self.total = None
        self.own = {}      # function -> instructions of its own
        self.calls = {}    # (caller, callee) -> inclusive instructions of those calls
        names = {}
        function = callee = None
        call_cost_next = False
        with open(path, "r", errors="replace") as handle:
            for line in handle:
                if not line or line[0] in "+-*0123456789":
                    if not line.strip():
                        continue
                    cost = int(line.split()[1]) if len(line.split()) > 1 else 0
                    if call_cost_next:
                        key = (function, callee)
                        self.calls[key] = self.calls.get(key, 0) + cost
                        call_cost_next = False
                    else:
                        self.own[function] = self.own.get(function, 0) + cost
                elif line.startswith("fn="):
                    function = self._name(names, line[3:])
                elif line.startswith("cfn="):
                    callee = self._name(names, line[4:])
                elif line.startswith("calls="):
                    call_cost_next = True
                elif line.startswith("totals:") or line.startswith("summary:"):
                    self.total = int(line.split()[1])
        if self.total is None:
            raise BenchError("%s holds no totals" % path)

    @staticmethod
    def _name(names, text):
        text = text.rstrip("\n")
        if text.startswith("("):
            number, _, rest = text.partition(")")
            if rest.strip():
                names[number] = rest.strip()
            return names[number]
        return text

    def inclusive(self, function):
        return self.own.get(function, 0) + sum(
            cost for (caller, callee), cost in self.calls.items()
            if caller == function and callee != function)

    def store_share(self):
        """What the fast store's services cost, with everything they call:
        the calls into them from outside them."""
        return sum(cost for (caller, callee), cost in self.calls.items()
                   if SERVICE_FUNCTION in callee and SERVICE_FUNCTION not in (caller or ""))

    def top(self, inclusive, count):
        """The costliest functions below the entry point (the entry point and
        its callers hold everything, so they are left out)."""
        functions = set(self.own) | {callee for _, callee in self.calls}
        costs = [(self.inclusive(f) if inclusive else self.own.get(f, 0), f) for f in functions]
        return sorted(c for c in costs if c[0] < self.total)[::-1][:count]


def run_program(program, case, work):
    prefix = os.path.join(work, "%s.%s" % (case.key, program.name))
    arguments = ["--variables", str(case.variables), "--same-named", str(case.same_named),
                 "--output", prefix + ".out"]
    for option, text in (("--command-line", case.command_line), ("--script", case.script)):
        if text is not None:
            with open(prefix + option[1:] + ".txt", "w", newline="\n") as handle:
                handle.write(text)
            arguments += [option, prefix + option[1:] + ".txt"]
    profile = prefix + ".callgrind"
    command = ["valgrind", "--tool=callgrind", "--toggle-collect=efi_main",
               "--callgrind-out-file=" + profile, program.path] + arguments
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise BenchError("%s failed on %s:\n%s" % (program.name, case.label,
                                                  result.stderr.decode(errors="replace")[-2000:]))
    parsed = Profile(profile)
    total, share = parsed.total, parsed.store_share()
    if total == 0 or share == 0:
        raise BenchError("%s: callgrind counted nothing inside efi_main, or no store service"
                         % profile)
    with open(prefix + ".out", "rb") as handle:
        output = handle.read()
    return {"total": total, "share": share, "output": output, "profile": parsed}


class Program:
    def __init__(self, name, path):
        self.name = name
        self.path = path


def measure_host(tool, floor, cases, work, jobs):
    os.makedirs(work, exist_ok=True)
    programs = (Program("tool", tool), Program("floor", floor))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {(case.key, program.name): pool.submit(run_program, program, case, work)
                   for case in cases for program in programs}
        results = {key: future.result() for key, future in futures.items()}
    rows = []
    for case in cases:
        t, f = results[(case.key, "tool")], results[(case.key, "floor")]
        if t["output"] != f["output"]:
            raise BenchError("tool and floor printed different things on %s; see %s.*.out"
                             % (case.label, os.path.join(work, case.key)))
        ratio = (t["total"] - t["share"]) / (f["total"] - f["share"])
        rows.append((case, t, f, ratio))
    return rows


# --- OVMF -----------------------------------------------------------------

BENCH_GUID = "5A5A0000-0000-4000-8000-00000000B0B0"
FILL_GUID = "5A5A0000-0000-4000-8000-00000000F111"
SCRIPT_LINES = 520
BENCH_VARIABLE_SIZE = 0x40


def ovmf_script():
    return "".join(request(i, "BenchVar", BENCH_VARIABLE_SIZE - 8) + "\n"
                   for i in range(SCRIPT_LINES))


def ovmf_plan(rounds, grown_by):
    """The startup script's lines, and the runs in order as (number,
    program, store); `rounds` maps each store to its number of pairs."""
    data = "".join("%02X" % ((7 * i + 3) & 0xFF) for i in range(BENCH_VARIABLE_SIZE))
    lines = ["@echo -off", "fs0:",
             "setvar BenchVar -guid %s -bs -rt -nv =%s" % (BENCH_GUID, data)]
    # One untimed run of each first: the first start of an image from the
    # disk is slower than the ones after it.
    lines += ["%s.efi < fs0:\\in\\script.txt > fs0:\\out\\w%s.txt" % (program, program[0])
              for program in ("pokenv", "floor")]
    runs = []
    for store in ("default", "grown"):
        if store == "grown":
            lines += ["setvar BenchFill%03d -guid %s -bs -rt -nv =%02X%02X"
                      % (i, FILL_GUID, i & 0xFF, i >> 8) for i in range(grown_by)]
        for round_number in range(rounds[store]):
            # Which program goes first alternates from round to round.
            order = ("pokenv", "floor") if round_number % 2 == 0 else ("floor", "pokenv")
            for program in order:
                number = len(runs)
                runs.append((number, program, store))
                lines += ["echo @@@B%d" % number,
                          "%s.efi < fs0:\\in\\script.txt > fs0:\\out\\r%d.txt" % (program, number),
                          "echo @@@E%d" % number]
    lines += ["echo @@@DONE", "reset -s"]
    return lines, runs


# The firmware suites' machine files and disk helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "firmware"))
sys.dont_write_bytecode = True
from uefi_machine import OVMF_CODE, OVMF_VARS, copy_out_folder, make_fat_disk  # noqa: E402

# The shell prints this before it runs startup.nsh; a key skips the wait.
COUNTDOWN_PROMPT = b"seconds to skip"
# The longest run, on the grown store, takes about 25 s without output.
SILENCE_LIMIT = 120


def boot_timed(work, files, lines, timeout):
    """Boots once with startup.nsh made of `lines`; answers, per marker
    that the serial console showed, the host time of its arrival, and the
    files the runs wrote."""
    os.makedirs(work, exist_ok=True)
    disk = os.path.join(work, "disk.img")
    variables = os.path.join(work, "vars.fd")
    shutil.copyfile(OVMF_VARS, variables)
    contents = dict(files)
    # UTF-16LE with a byte-order mark and CR LF, as the shell reads it.
    script = "\ufeff" + "".join(line + "\r\n" for line in lines)
    contents["startup.nsh"] = script.encode("utf-16-le")
    make_fat_disk(disk, contents)
    command = ["qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "256",
               "-nographic", "-net", "none", "-serial", "mon:stdio",
               "-drive", "if=pflash,format=raw,readonly=on,file=" + OVMF_CODE,
               "-drive", "if=pflash,format=raw,file=" + variables,
               "-drive", "format=raw,file=" + disk]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    serial = bytearray()
    last_output = [time.monotonic()]
    arrivals = {}
    marker = re.compile(rb"@@@([A-Z]+\d*)\r\n")

    def read_serial():
        skipped = False
        scanned = 0
        while True:
            chunk = process.stdout.read1(65536)
            now = time.monotonic()
            if not chunk:
                return
            last_output[0] = now
            serial.extend(chunk)
            if not skipped and COUNTDOWN_PROMPT in serial:
                skipped = True
                process.stdin.write(b" ")
                process.stdin.flush()
            for found in marker.finditer(serial, max(0, scanned - 16)):
                arrivals.setdefault(found.group(1).decode(), now)
            scanned = len(serial)

    reader = threading.Thread(target=read_serial, daemon=True)
    reader.start()
    deadline = time.monotonic() + timeout
    try:
        # A shell stopped at its prompt by a failing line says nothing more.
        while process.poll() is None:
            if time.monotonic() > deadline or time.monotonic() - last_output[0] > SILENCE_LIMIT:
                process.kill()
                process.wait()
                raise BenchError("the OVMF run stalled or did not power off; see %s"
                                 % os.path.join(work, "serial.log"))
            time.sleep(0.2)
    finally:
        reader.join(timeout=10)
        with open(os.path.join(work, "serial.log"), "wb") as handle:
            handle.write(bytes(serial))
    return arrivals, copy_out_folder(disk)


def measure_ovmf(pokenv_efi, floor_efi, work, rounds, grown_by):
    script = "\ufeff" + ovmf_script()
    files = {"pokenv.efi": open(pokenv_efi, "rb").read(),
             "floor.efi": open(floor_efi, "rb").read(),
             "in/script.txt": script.encode("utf-16-le")}
    lines, runs = ovmf_plan(rounds, grown_by)
    arrivals, outputs = boot_timed(work, files, lines, timeout=1800)
    if "DONE" not in arrivals:
        raise BenchError("the OVMF run stopped early; see %s" % os.path.join(work, "serial.log"))
    seconds = {}
    reference = None
    for number, program, store in runs:
        seconds[number] = arrivals["E%d" % number] - arrivals["B%d" % number]
        text = outputs.get("R%d.TXT" % number)
        if text is None:
            raise BenchError("run %d (%s) wrote no output" % (number, program))
        if reference is None:
            reference = text
            if text.decode("utf-16-le").count("\r\n") != SCRIPT_LINES:
                raise BenchError("run %d printed not %d lines" % (number, SCRIPT_LINES))
        elif text != reference:
            raise BenchError("run %d (%s) printed other text than run 0" % (number, program))
    with open(os.path.join(work, "runs.txt"), "w") as handle:
        handle.write("".join("%d %s %s %.3f s\n" % (number, program, store, seconds[number])
                             for number, program, store in runs))
    rows = []
    for store in ("default", "grown"):
        ratios, tool_times, floor_times = [], [], []
        chosen = [run for run in runs if run[2] == store]
        for first, second in zip(chosen[0::2], chosen[1::2]):
            by_program = {first[1]: seconds[first[0]], second[1]: seconds[second[0]]}
            ratios.append(by_program["pokenv"] / by_program["floor"])
            tool_times.append(by_program["pokenv"])
            floor_times.append(by_program["floor"])
        rows.append((store, statistics.median(tool_times), statistics.median(floor_times),
                     statistics.median(ratios), len(ratios)))
    return rows


# --- Table ------------------------------------------------------------------

def print_table(host_rows, ovmf_rows, sizes, grown_by, out=sys.stdout):
    header = ("case", "unit", "tool", "floor", "store/tool", "store/floor", "ratio")
    table = [header]
    for case, t, f, ratio in host_rows:
        table.append((case.label, "Ir", "{:,}".format(t["total"]), "{:,}".format(f["total"]),
                      "{:,}".format(t["share"]), "{:,}".format(f["share"]), "%.2f" % ratio))
    for store, tool_s, floor_s, ratio, pairs in ovmf_rows:
        where = "default store" if store == "default" else "store + %d variables" % grown_by
        label = "OVMF, %d script reads, %s" % (SCRIPT_LINES, where)
        table.append((label, "ms, median of %d" % pairs, "{:,.0f}".format(tool_s * 1000),
                      "{:,.0f}".format(floor_s * 1000), "-", "-", "%.2f" % ratio))
    if sizes:
        table.append(("image size", "bytes", "{:,}".format(sizes[0]), "{:,}".format(sizes[1]),
                      "-", "-", "%.2f" % (sizes[0] / sizes[1])))
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    for number, row in enumerate(table):
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [cell.rjust(width) for cell, width in zip(row[2:], widths[2:])]
        print("  ".join(cells).rstrip(), file=out)
        if number == 0:
            print("  ".join("-" * width for width in widths), file=out)


def print_profiles(host_rows, pattern, top, out=sys.stdout):
    for case, t, _, _ in host_rows:
        if not re.search(pattern, case.label):
            continue
        for inclusive in (False, True):
            print("\n%s: the tool's top functions, %s cost (%s)"
                  % (case.label, "inclusive" if inclusive else "own", t["profile"].path), file=out)
            for cost, function in t["profile"].top(inclusive, top):
                print("  %5.1f%%  %s" % (100.0 * cost / t["total"], function), file=out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", help="bench_tool program")
    parser.add_argument("--floor", help="bench_floor program")
    parser.add_argument("--pokenv-efi", help="build/efi/pokenv.efi")
    parser.add_argument("--floor-efi", help="build/benchmarks/efi/floor.efi")
    parser.add_argument("--work", required=True, help="folder for inputs, outputs and profiles")
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, host rows only")
    parser.add_argument("--no-host", action="store_true")
    parser.add_argument("--no-ovmf", action="store_true")
    parser.add_argument("--rounds", type=int, default=9,
                        help="tool and floor pairs in OVMF on the default store (default 9)")
    parser.add_argument("--grown-rounds", type=int, default=3,
                        help="the same on the grown store, where a run takes 20 s (default 3)")
    parser.add_argument("--profile", metavar="PATTERN",
                        help="after the table, the tool's top functions for rows matching PATTERN")
    parser.add_argument("--top", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args(argv)

    os.makedirs(options.work, exist_ok=True)
    grown_by = 300
    try:
        host_rows = []
        if not options.no_host:
            if not (options.tool and options.floor):
                parser.error("--tool and --floor are needed for the host rows")
            host_rows = measure_host(options.tool, options.floor, host_cases(options.smoke),
                                     os.path.join(options.work, "host"), options.jobs)
        ovmf_rows = []
        sizes = None
        if options.pokenv_efi and options.floor_efi:
            sizes = (os.path.getsize(options.pokenv_efi), os.path.getsize(options.floor_efi))
            if not options.no_ovmf and not options.smoke:
                ovmf_rows = measure_ovmf(options.pokenv_efi, options.floor_efi,
                                         os.path.join(options.work, "ovmf"),
                                         {"default": options.rounds, "grown": options.grown_rounds},
                                         grown_by)
    except (BenchError, OSError, subprocess.CalledProcessError) as error:
        print("bench: %s" % error, file=sys.stderr)
        return 1
    print_table(host_rows, ovmf_rows, sizes, grown_by)
    if options.profile and host_rows:
        print_profiles(host_rows, options.profile, options.top)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
