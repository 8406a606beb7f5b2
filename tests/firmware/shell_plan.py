"""Cases for pokenv.efi in the EDK II shell, many to one boot.

A plan is one startup.nsh: shell lines that set up variables, start the tool
with arguments (and optionally a file on standard input), save what it
printed with `>` and its %lasterror%, and dump variables with dmpstore. After
the guest has powered off, every case is checked against what it left on
the disk or, for runs that may warm-reset the machine, on the serial
console.

A run that may reset the machine gets its own stage: the non-volatile shell
variable pkstage survives the reset, and startup.nsh begins with a goto to
the stage's label, so the script resumes right behind that run.
"""

import re

import uefi_machine

# %lasterror% as the shell shows the tool's three statuses (no top bit).
SUCCESS = "0x0"
INVALID_PARAMETER = "0x2"
ABORTED = "0x15"


def lines(*texts):
    """The texts as console lines, each ended by CR LF."""
    return "".join(text + "\r\n" for text in texts)

BOM = b"\xff\xfe"


def shell_word(word):
    """`word` written for an EDK II shell line so that the program receives
    it unchanged. `#` (comment) and `%` (variable) are escaped with `^`; a
    `^` before anything else stays as it is. What the shell cannot hand over
    unchanged raises ValueError."""
    for bad, why in (("\r", "a line break"), ("\n", "a line break"), ("\0", "a zero unit"),
                     (">", "'>' (output redirection)"), ("<", "'<' (input redirection)"),
                     ("|", "'|' (pipe)")):
        if bad in word:
            raise ValueError("cannot pass %s to the program: %r" % (why, word))
    return word.replace("#", "^#").replace("%", "^%")


def shell_command_line(words):
    """The words joined by single spaces, each written with shell_word. The
    shell needs quotes to pair up, and drops blanks at the end of a line."""
    line = " ".join(shell_word(word) for word in words)
    if line.count('"') % 2 != 0:
        raise ValueError("the shell needs double quotes in pairs: %r" % (line,))
    if line != line.rstrip(" \t"):
        raise ValueError("the shell drops blanks at the end of the command line: %r" % (line,))
    return line


def utf16_file(text):
    """A text file as the shell's own `>` writes it: UTF-16LE after a BOM."""
    return BOM + text.encode("utf-16-le", "surrogatepass")


def decode_shell_file(data):
    if data is None:
        return None
    if data.startswith(BOM):
        data = data[2:]
    return data.decode("utf-16-le", "surrogatepass")


def show(text, limit=2000):
    if text is None:
        return "(nothing)"
    shown = repr(text)
    return shown if len(shown) <= limit else shown[:limit] + "...(%d characters)" % len(text)


def first_difference(expected, actual):
    for index, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            return index
    return min(len(expected), len(actual))


class Outcome:
    def __init__(self, label, problems):
        self.label = label
        self.problems = problems

    @property
    def passed(self):
        return not self.problems


class Plan:
    # (texts, keys) pairs: keys to type when the console shows the texts.
    answers = ()

    def __init__(self, suite):
        self.suite = suite
        self.lines = ["@echo -off", "fs0:", "goto pk%pkstage%", ":pk"]
        self.files = {}
        self.checks = []
        self.count = 0
        self.stages = 0

    # -- building -------------------------------------------------------

    def _next(self):
        self.count += 1
        return self.count

    def shell(self, line):
        """A raw shell line, run in order with the cases."""
        self.lines.append(line)

    def setvar(self, name, guid, data, attributes="-bs -rt -nv"):
        """Creates (or replaces) a variable with exactly these bytes."""
        self.shell("setvar %s -guid %s %s =%s" % (shell_word(name), guid, attributes, data.hex().upper()))

    def output_path(self, number):
        return "fs0:\\out\\c%d.out" % number

    def _stdin(self, number, stdin):
        if stdin is None:
            return ""
        if isinstance(stdin, str) and stdin.startswith("fs0:"):
            return " < " + stdin
        data = utf16_file(stdin) if isinstance(stdin, str) else stdin
        self.files["in/s%d.txt" % number] = data
        return " < fs0:\\in\\s%d.txt" % number

    def run(self, label, args, out, status, stdin=None, reboot_flag=False, program="pokenv.efi"):
        """Starts the tool with `args` (a list of words, the program's name
        excluded) and expects `out` on the console (compared unit for unit;
        a callable gets the text and returns a problem or None) and
        `status` as %lasterror%. `stdin` is a text (written as UTF-16LE with
        a BOM), raw bytes, or the fs0: path of a file already there. With
        `reboot_flag`, the run has a stage of its own, so that a wrong warm
        reset is seen and the plan goes on behind it. Returns the case
        number, whose output file can be fed to a later run."""
        number = self._next()
        command = self._command(number, args, stdin, program) + " > " + self.output_path(number)
        status_line = "echo %%lasterror%% > fs0:\\out\\c%d.st" % number
        if reboot_flag:
            self._staged(number, command, status_line)
        else:
            self.shell(command)
            self.shell(status_line)
        self.checks.append(("run", number, label, out, status, reboot_flag))
        return number

    def run_resetting(self, label, args, out, stdin=None):
        """Starts the tool and expects it to print `out` and then warm-reset
        the machine. The output of an open `>` does not survive a reset, so
        it is taken from the serial console, which shows ASCII unchanged."""
        number = self._next()
        command = self._command(number, args, stdin)
        self._staged(number, command, "echo %%lasterror%% > fs0:\\out\\c%d.st" % number)
        self.checks.append(("reset", number, label, out, None, True))
        return number

    def stored(self, label, name, guid, data=None, attributes=None):
        """Checks with dmpstore that the variable holds exactly `data`
        (None: that it does not exist) and, if given, that its attributes
        read `attributes` as dmpstore writes them (NV+RT+BS, say)."""
        number = self._next()
        self.shell("dmpstore %s -guid %s > fs0:\\out\\c%d.dmp" % (shell_word(name), guid, number))
        self.checks.append(("stored", number, label, (name, guid, data, attributes), None, False))
        return number

    def _command(self, number, args, stdin, program="pokenv.efi"):
        line = program
        if args:
            line += " " + shell_command_line(args)
        return line + self._stdin(number, stdin)

    def _staged(self, number, command, status_line):
        self.stages += 1
        stage = self.stages
        self.shell("set pkstage %d" % stage)
        self.shell("echo @@@RUN %d" % number)
        self.shell(command)
        self.shell(status_line)
        self.shell("echo @@@NORESET %d" % number)
        self.shell(":pk%d" % stage)
        self.shell("echo @@@STAGE %d" % stage)

    def script_lines(self):
        return self.lines + ["echo @@@DONE", "reset -s"]

    # -- checking -------------------------------------------------------

    def evaluate(self, record):
        outcomes = [self._check_machine(record)]
        for kind, number, label, expected, status, guarded in self.checks:
            problems = []
            if kind == "stored":
                self._check_stored(record, number, expected, problems)
            elif kind == "run" and not guarded:
                self._check_file_run(record, number, expected, status, problems)
            else:
                self._check_staged_run(record, number, kind == "reset", expected, status, problems)
            outcomes.append(Outcome("%s: %s" % (self.suite, label), problems))
        return outcomes

    def _check_machine(self, record):
        problems = self._machine_problems(record)
        boots = len(record.shell_sessions())
        if boots != len(record.resets()) + 1:
            problems.append("%d shell starts for %d resets" % (boots, len(record.resets())))
        return Outcome("%s: the machine boots, runs every case and powers off" % self.suite, problems)

    @staticmethod
    def _machine_problems(record):
        """What any boot must get right: it ends in time and by the guest's own
        power-off, runs startup.nsh to its end, and resets only when asked."""
        problems = []
        if record.timed_out:
            problems.append("the machine did not power off in time")
        if record.stalled:
            problems.append("the machine stalled: " + record.stalled)
        if uefi_machine.SCRIPT_ERROR in record.serial:
            at = record.serial.find(uefi_machine.SCRIPT_ERROR)
            problems.append("the shell stopped the script: %r" % record.serial[at:at + 120])
        if b"@@@DONE" not in record.serial:
            problems.append("startup.nsh did not reach its end")
        if not record.shutdowns():
            problems.append("no power-off was reported")
        resets = record.resets()
        for event in resets:
            data = event.get("data", {})
            if not data.get("guest") or data.get("reason") != "guest-reset":
                problems.append("a reset that the guest did not ask for: %r" % (event,))
        return problems

    def _status(self, record, number):
        text = decode_shell_file(record.file("c%d.st" % number))
        return None if text is None else text.strip()

    @staticmethod
    def _compare(what, expected, actual, problems):
        if callable(expected):
            problem = expected(actual)
            if problem:
                problems.append("%s: %s; got %s" % (what, problem, show(actual)))
            return
        if expected == actual:
            return
        at = first_difference(expected, actual or "")
        start = max(0, at - 60) if len(expected) > 300 else 0
        problems.append("%s differs at unit %d\n      expected %s%s\n      actual   %s%s"
                        % (what, at, "..." if start else "", show(expected[start:]),
                           "..." if start else "", show(None if actual is None else actual[start:])))

    def _check_status(self, record, number, status, problems):
        actual = self._status(record, number)
        if status is not None and actual != status:
            problems.append("%%lasterror%% is %s, expected %s" % (actual, status))

    def _check_file_run(self, record, number, expected, status, problems):
        data = record.file("c%d.out" % number)
        if data is None:
            problems.append("no output file: the case was not reached")
            return
        if data and not data.startswith(BOM):
            problems.append("output file has no byte-order mark: %r" % data[:16])
        self._compare("console output", expected, decode_shell_file(data), problems)
        self._check_status(record, number, status, problems)

    def _check_staged_run(self, record, number, expect_reset, expected, status, problems):
        run_marker = b"@@@RUN %d\r\n" % number
        boots = record.shell_sessions()
        index = next((i for i, text in enumerate(boots) if run_marker in text), None)
        if index is None:
            problems.append("the case was not reached")
            return
        after = boots[index].split(run_marker, 1)[1]
        no_reset = b"@@@NORESET %d\r\n" % number
        did_reset = no_reset not in after
        if did_reset and index + 1 >= len(boots):
            problems.append("the machine stopped during the run without a warm reset")
            return
        if expect_reset and not did_reset:
            problems.append("no warm reset (%%lasterror%% %s)" % self._status(record, number))
        if not expect_reset and did_reset:
            problems.append("an unexpected warm reset")
        if expect_reset:
            console = after.split(b"\x1b", 1)[0] if did_reset else after.split(no_reset, 1)[0]
            self._compare("console output", expected, console.decode("latin-1"), problems)
        elif not did_reset:
            self._check_file_run(record, number, expected, status, problems)

    def _check_stored(self, record, number, expected, problems):
        name, guid, data, attributes = expected
        text = decode_shell_file(record.file("c%d.dmp" % number))
        if text is None:
            problems.append("no dmpstore output: the case was not reached")
            return
        dumped = parse_dmpstore(text)
        if data is None:
            if dumped:
                problems.append("variable exists: %s" % show(text))
            return
        # dmpstore was asked for this name and GUID only.
        found = [entry for entry in dumped if entry[2] == name]
        if len(found) != 1:
            problems.append("dmpstore did not show the variable: %s" % show(text))
            return
        actual_attributes, _, _, actual = found[0]
        if actual != data:
            problems.append("stored bytes %s, expected %s" % (actual.hex(" ").upper(), data.hex(" ").upper()))
        if attributes is not None and actual_attributes != attributes:
            problems.append("attributes %s, expected %s" % (actual_attributes, attributes))


# The GUID may be shown by a name of its own (EFIGlobalVariable, say).
_HEADER = re.compile(r"^Variable (\S+) '([^:']+):(.*)' DataSize = 0x([0-9A-Fa-f]+)\s*$")
_ROW = re.compile(r"^\s+[0-9A-Fa-f]{8}: ((?:[0-9A-Fa-f]{2}[ -]?)+)")


def parse_dmpstore(text):
    """dmpstore's listing as (attributes, GUID, name, bytes) tuples."""
    entries = []
    current = None
    for line in text.splitlines():
        header = _HEADER.match(line)
        if header:
            current = [header.group(1), header.group(2), header.group(3), bytearray(),
                       int(header.group(4), 16)]
            entries.append(current)
            continue
        row = _ROW.match(line)
        if row and current is not None:
            current[3].extend(bytes.fromhex(row.group(1).replace("-", " ")))
    result = []
    for attributes, guid, name, data, size in entries:
        result.append((attributes, guid, name, bytes(data[:size])))
    return result
