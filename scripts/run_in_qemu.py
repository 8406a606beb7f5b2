#!/usr/bin/env python3
"""Runs pokenv.efi once in QEMU with OVMF, started from the EDK II shell.

    scripts/pokenv-qemu [OPTION]... [--] [ARG]...

ARGs reach the tool as its command line, joined by single spaces, as if
typed in the shell behind "pokenv.efi". Options, only in front of the ARGs:

  --stdin FILE    feed FILE to the tool's standard input ("pokenv.efi < FILE");
                  a UTF-8 file is turned into UTF-16LE, which is what the
                  shell hands over; a UTF-16LE file with its byte-order mark
                  goes unchanged
  --before LINE   a shell line to run before the tool, for example
                  'setvar Demo -guid 5A5A0000-0000-4000-8000-000000000000 -bs -rt -nv =00112233'
  --after LINE    a shell line to run after the tool (and after a warm reset
                  that the tool made), for example 'dmpstore Demo -guid ...'
  --usage         show this text
  --              ends the options; every word behind it is an ARG

Prints on standard output exactly what the tool printed, then a line with
its exit status (%lasterror%) or the note that it warm-reset the machine.
What --before and --after lines print, and progress, goes to standard error.
Exit code: 0 for EFI_SUCCESS or a warm reset, 2 for EFI_INVALID_PARAMETER,
21 for EFI_ABORTED, 125 if the machine could not run the tool.
"""

import os
import re
import sys

# Keep the source tree free of __pycache__ folders.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firmware"))

import shell_plan  # noqa: E402
import uefi_machine  # noqa: E402

STATUS_NAMES = {"0x0": "EFI_SUCCESS", "0x2": "EFI_INVALID_PARAMETER", "0x15": "EFI_ABORTED"}
FAILED_TO_RUN = 125
ESCAPE = re.compile(rb"\x1b\[[0-9;=?]*[A-Za-z]")

SWITCHES = [("-h", "help"), ("--help", "help"), ("-r", "reboot"), ("--reboot", "reboot"),
            ("--write_on_demand", "write_on_demand")]


def switch_of(word):
    """The switch a word selects: the first keyword that agrees with it up
    to the shorter length."""
    for keyword, switch in SWITCHES:
        length = min(len(word), len(keyword))
        if word[:length] == keyword[:length]:
            return switch
    return None


def may_reset(words, script):
    """Whether the run can end in a warm reset, which loses the output of
    the shell's `>`; such a run prints to the console instead."""
    if any(word and switch_of(word) == "reboot" for word in words):
        return True
    return script is not None and any(line.strip(" \t").startswith("@")
                                      for line in script.split("\n"))


def script_bytes(path):
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(shell_plan.BOM):
        return data, data[2:].decode("utf-16-le", "replace")
    text = data.decode("utf-8")
    return shell_plan.utf16_file(text), text


def parse_command_line(argv):
    options = {"efi": None, "work": None, "stdin": None, "before": [], "after": []}
    index = 0
    while index < len(argv):
        word = argv[index]
        if word in ("--efi", "--work", "--stdin", "--before", "--after"):
            if index + 1 >= len(argv):
                raise SystemExit("pokenv-qemu: %s needs a value" % word)
            key = word[2:]
            if key in ("before", "after"):
                options[key].append(argv[index + 1])
            else:
                options[key] = argv[index + 1]
            index += 2
        elif word == "--usage":
            print(__doc__.split("\n", 2)[2].strip("\n"))
            raise SystemExit(0)
        elif word == "--":
            index += 1
            break
        else:
            break
    return options, argv[index:]


def console_text(piece):
    return ESCAPE.sub(b"", piece).decode("utf-8", "replace")


def between(text, start, end):
    if start not in text:
        return None
    rest = text.split(start, 1)[1]
    return rest.split(end, 1)[0] if end in rest else rest


def main(argv):
    options, words = parse_command_line(argv)
    try:
        command = "pokenv.efi"
        if words:
            command += " " + shell_plan.shell_command_line(words)
    except ValueError as error:
        print("pokenv-qemu: %s" % error, file=sys.stderr)
        return FAILED_TO_RUN

    files = {}
    script = None
    if options["stdin"] is not None:
        try:
            files["in/stdin.txt"], script = script_bytes(options["stdin"])
        except (OSError, UnicodeDecodeError) as error:
            print("pokenv-qemu: cannot read %s: %s" % (options["stdin"], error), file=sys.stderr)
            return FAILED_TO_RUN
        command += " < fs0:\\in\\stdin.txt"
    on_console = may_reset(words, script)
    if not on_console:
        command += " > fs0:\\out\\run.out"

    lines = ["@echo -off", "fs0:", "goto pk%pkstage%", ":pk", "echo @@@BEFORE"]
    lines += options["before"]
    lines += ["set pkstage 1", "echo @@@RUN", command,
              "echo %lasterror% > fs0:\\out\\run.st", "echo @@@NORESET",
              ":pk1", "echo @@@AFTER"]
    lines += options["after"]
    lines += ["echo @@@DONE", "reset -s"]

    print("pokenv-qemu: booting OVMF and running: %s" % command, file=sys.stderr)
    try:
        record = uefi_machine.run_machine(options["work"], options["efi"], lines, files, timeout=600)
    except (uefi_machine.MachineError, OSError) as error:
        print("pokenv-qemu: the machine did not run: %s" % error, file=sys.stderr)
        return FAILED_TO_RUN

    serial = record.serial
    before = between(serial, b"@@@BEFORE\r\n", b"@@@RUN\r\n")
    if before:
        sys.stderr.write(console_text(before))
        sys.stderr.flush()
    run_part = between(serial, b"@@@RUN\r\n", b"@@@AFTER\r\n")
    if run_part is None:
        print("pokenv-qemu: the shell did not start the tool; see %s"
              % os.path.join(options["work"], "serial.log"), file=sys.stderr)
        return FAILED_TO_RUN
    reset = b"@@@NORESET\r\n" not in run_part
    status = shell_plan.decode_shell_file(record.file("run.st"))
    status = status.strip() if status else None

    if on_console:
        printed = run_part.split(b"@@@NORESET\r\n", 1)[0].split(b"\x1b", 1)[0]
        sys.stdout.write(printed.decode("latin-1"))
    else:
        printed = shell_plan.decode_shell_file(record.file("run.out"))
        sys.stdout.write(printed or "")
    code = report_end(reset and bool(record.resets()), on_console, status, options["work"])
    sys.stdout.flush()
    after = between(serial, b"@@@AFTER\r\n", b"@@@DONE\r\n")
    if after:
        sys.stderr.write(console_text(after))
    return code


def report_end(reset, on_console, status, work):
    if reset:
        print("pokenv.efi warm-reset the machine")
        if not on_console:
            print("pokenv-qemu: the reset lost the output of the shell's '>'", file=sys.stderr)
        return 0
    if status is None:
        print("pokenv-qemu: the machine stopped before pokenv.efi returned; see %s"
              % os.path.join(work, "serial.log"), file=sys.stderr)
        return FAILED_TO_RUN
    print("pokenv.efi exit status: %s (%s)" % (status, STATUS_NAMES.get(status, "?")))
    try:
        return int(status, 16) & 0xFF
    except ValueError:
        return FAILED_TO_RUN


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
