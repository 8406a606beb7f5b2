#!/usr/bin/env python3
r"""Runs pokenv.efi in QEMU with OVMF, started from the EDK II shell, on a
store that holds the demo variables (tests/firmware/demo_store.py).

    scripts/pokenv-qemu [OPTION]... [--] [ARG]...
    scripts/pokenv-qemu --shell [OPTION]...

ARGs reach the tool as its command line, joined by single spaces, as if
typed in the shell behind "pokenv.efi". Options, only in front of the ARGs:

  --shell         no single run: leave the shell at its prompt on this
                  terminal, in fs0:\ beside pokenv.efi; `reset -s` powers
                  the machine off (Ctrl-A X stops QEMU)
  --empty-store   OVMF's store as it comes, without the demo variables
  --quiet         print only what the tool printed: no status line and no
                  progress; the exit code tells the status
  --stdin FILE    feed FILE to the tool's standard input ("pokenv.efi < FILE"),
                  its bytes unchanged, as the shell's '<' hands them over: the
                  tool reads UTF-16LE files (with or without a byte-order
                  mark) and UTF-8 or ASCII files alike
  --file FILE     put FILE on the machine's disk as fs0:\NAME, its bytes
                  unchanged (for --before and --after lines, or --shell)
  --before LINE   a shell line to run before the tool, for example
                  'setvar Demo -guid 5A5A0000-0000-4000-8000-000000000000 -bs -rt -nv =00112233'
  --after LINE    a shell line to run after the tool (and after a warm reset
                  that the tool made), for example 'dmpstore Demo -guid ...'
  --timeout SECONDS
                  stop the machine if it has not powered off after SECONDS
                  (default 120); a run that ends in the firmware's front page
                  or waits for keys never does. A machine that shows nothing
                  for 20 s is stopped sooner.
  --usage         show this text
  --              ends the options; every word behind it is an ARG

Prints on standard output exactly what the tool printed, then a line with
its exit status (%lasterror%) or the note that it warm-reset the machine.
What --before and --after lines print, and progress, goes to standard error.
Exit code: 0 for EFI_SUCCESS or a warm reset, 2 for EFI_INVALID_PARAMETER,
21 for EFI_ABORTED, 125 if the machine could not run the tool.
"""

import dataclasses
import os
import re
import subprocess
import sys

# Keep the source tree free of __pycache__ folders.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firmware"))

import demo_store  # noqa: E402
import shell_plan  # noqa: E402
import uefi_machine  # noqa: E402

STATUS_NAMES = {"0x0": "EFI_SUCCESS", "0x2": "EFI_INVALID_PARAMETER", "0x15": "EFI_ABORTED"}
FAILED_TO_RUN = 125
DEFAULT_TIMEOUT = 120
ESCAPE = re.compile(rb"\x1b\[[0-9;=?]*[A-Za-z]")


class CannotRun(Exception):
    """The tool could not be run as asked; the text says why."""


@dataclasses.dataclass
class Options:
    efi: str = None
    work: str = None
    stdin: str = None
    before: list = dataclasses.field(default_factory=list)
    after: list = dataclasses.field(default_factory=list)
    timeout: float = DEFAULT_TIMEOUT
    shell: bool = False
    empty_store: bool = False
    quiet: bool = False
    files: list = dataclasses.field(default_factory=list)


@dataclasses.dataclass(frozen=True)
class ToolRun:
    """What one run of the tool showed."""

    printed: str     # what the tool printed
    status: str      # its %lasterror%, or None if the shell did not save it
    reset: bool      # it warm-reset the machine
    on_console: bool  # its output was read from the serial console
    before: str      # what the --before lines printed
    after: str       # what the --after lines printed


def read_stdin_file(path):
    """The file as the shell hands it to the tool (its bytes, unchanged),
    and its text, which tells whether the run may reset."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(shell_plan.BOM):
        return data, data[2:].decode("utf-16-le", "replace")
    # A text file in UTF-8 holds no zero byte; UTF-16LE of ASCII text has
    # one in every unit.
    if b"\0" in data:
        return data, data.decode("utf-16-le", "replace")
    return data, data.decode("utf-8-sig", "replace")


def parse_command_line(argv):
    options = Options()
    index = 0
    while index < len(argv):
        word = argv[index]
        if word in ("--efi", "--work", "--stdin", "--file", "--before", "--after", "--timeout"):
            if index + 1 >= len(argv):
                raise SystemExit("pokenv-qemu: %s needs a value" % word)
            key, value = word[2:], argv[index + 1]
            if key in ("before", "after"):
                getattr(options, key).append(value)
            elif key == "file":
                options.files.append(value)
            elif key == "timeout":
                try:
                    options.timeout = float(value)
                except ValueError:
                    raise SystemExit("pokenv-qemu: --timeout needs a number of seconds: %r" % value)
            else:
                setattr(options, key, value)
            index += 2
        elif word in ("--shell", "--empty-store", "--quiet"):
            setattr(options, word[2:].replace("-", "_"), True)
            index += 1
        elif word == "--usage":
            print(__doc__.split("\n", 2)[2].strip("\n"))
            raise SystemExit(0)
        elif word == "--":
            index += 1
            break
        else:
            break
    if options.efi is None or options.work is None:
        raise SystemExit("pokenv-qemu: needs --efi IMAGE and --work FOLDER")
    if options.shell and (argv[index:] or options.stdin is not None or options.after):
        raise SystemExit("pokenv-qemu: --shell runs no ARGs, --stdin or --after; "
                         "type them at the shell's prompt")
    return options, argv[index:]


def disk_files(options):
    """The --file files by the names they get on the disk."""
    files = {}
    for path in options.files:
        try:
            name = os.path.basename(path)
            if name.lower() in ("pokenv.efi", "startup.nsh"):
                raise CannotRun("--file %s would replace the machine's own %s" % (path, name))
            with open(path, "rb") as handle:
                files[name] = handle.read()
        except OSError as error:
            raise CannotRun("cannot read %s: %s" % (path, error.strerror))
    return files


def store_lines(options):
    return [] if options.empty_store else demo_store.shell_lines()


def run_shell(options):
    """Boots the machine with this terminal as its serial console and leaves
    the shell at its prompt."""
    lines = ["@echo -off", "fs0:"] + store_lines(options) + options.before + [
        'echo "pokenv-qemu: the store is ready; reset -s powers the machine off"',
        "echo -on"]
    command = uefi_machine.prepare_machine(options.work, options.efi, lines, disk_files(options))
    return subprocess.call(command)


def console_text(piece):
    return ESCAPE.sub(b"", piece).decode("utf-8", "replace")


def between(text, start, end):
    if start not in text:
        return None
    rest = text.split(start, 1)[1]
    return rest.split(end, 1)[0] if end in rest else rest


def run_pokenv_once(options, words, progress=sys.stderr):
    """Boots the machine, runs the tool once and returns a ToolRun; raises
    CannotRun if it could not."""
    stdin = script = None
    if options.stdin is not None:
        try:
            stdin, script = read_stdin_file(options.stdin)
        except OSError as error:
            raise CannotRun("cannot read %s: %s" % (options.stdin, error))
    on_console = shell_plan.may_reset(words, script)

    # The tool has a stage of its own, so that the --after lines run behind
    # a warm reset too.
    plan = shell_plan.Plan("pokenv-qemu")
    for line in store_lines(options):
        plan.shell(line)
    plan.files.update(disk_files(options))
    plan.mark("BEFORE")
    for line in options.before:
        plan.shell(line)
    try:
        number = plan.start(words, stdin, to_file=not on_console, staged=True)
    except ValueError as error:
        raise CannotRun(str(error))
    for line in options.after:
        plan.shell(line)

    log = os.path.join(options.work, "serial.log")
    if progress is not None:
        print("pokenv-qemu: booting OVMF and running: %s" % plan.commands[number], file=progress)
    try:
        record = uefi_machine.run_machine(options.work, options.efi, plan.script_lines(),
                                          plan.files, timeout=options.timeout)
    except (uefi_machine.MachineError, OSError) as error:
        raise CannotRun("the machine did not run: %s" % error)
    never_returns = ("a run that ends in the firmware's front page, or a tool waiting for keys, "
                     "never returns; see %s" % log)
    if record.timed_out:
        raise CannotRun("the machine did not power off within %g s (--timeout SECONDS); %s"
                        % (options.timeout, never_returns))
    if record.stalled:
        raise CannotRun("the machine stalled: %s; %s" % (record.stalled, never_returns))

    serial = record.serial
    run = plan.staged_run(record, number)
    if not run.reached:
        raise CannotRun("the shell did not start the tool; see %s" % log)
    if on_console:
        printed = run.console.decode("latin-1")
    else:
        printed = shell_plan.decode_shell_file(record.file("c%d.out" % number)) or ""
    return ToolRun(
        printed=printed,
        status=plan.exit_status(record, number),
        reset=run.reset and run.restarted,
        on_console=on_console,
        before=console_text(between(serial, shell_plan.marker_seen("BEFORE"),
                                    shell_plan.marker_seen("RUN %d" % number)) or b""),
        after=console_text(between(serial, shell_plan.marker_seen("STAGE 1"),
                                   shell_plan.marker_seen("DONE")) or b""))


def main(argv):
    options, words = parse_command_line(argv)
    try:
        if options.shell:
            return run_shell(options)
        run = run_pokenv_once(options, words, None if options.quiet else sys.stderr)
    except CannotRun as error:
        print("pokenv-qemu: %s" % error, file=sys.stderr)
        return FAILED_TO_RUN
    if run.before:
        sys.stderr.write(run.before)
        sys.stderr.flush()
    sys.stdout.write(run.printed)
    code = report_end(run, options.work, options.quiet)
    sys.stdout.flush()
    if run.after:
        sys.stderr.write(run.after)
    return code


def report_end(run, work, quiet):
    """Prints the status line, unless quiet, and returns the exit code."""
    if run.reset:
        if not quiet:
            print("pokenv.efi warm-reset the machine")
        if not run.on_console and not quiet:
            print("pokenv-qemu: the reset lost the output of the shell's '>'", file=sys.stderr)
        return 0
    if run.status is None:
        print("pokenv-qemu: the machine stopped before pokenv.efi returned; see %s"
              % os.path.join(work, "serial.log"), file=sys.stderr)
        return FAILED_TO_RUN
    if not quiet:
        print("pokenv.efi exit status: %s (%s)"
              % (run.status, STATUS_NAMES.get(run.status, "?")))
    try:
        return int(run.status, 16) & 0xFF
    except ValueError:
        return FAILED_TO_RUN


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
