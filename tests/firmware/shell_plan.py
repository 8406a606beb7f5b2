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

import dataclasses
import re
from typing import Callable, Optional, Union

import uefi_machine

# %lasterror% as the shell shows the tool's three statuses (no top bit).
SUCCESS = "0x0"
INVALID_PARAMETER = "0x2"
ABORTED = "0x15"


def lines(*texts):
    """The texts as console lines, each ended by CR LF."""
    return "".join(text + "\r\n" for text in texts)

BOM = b"\xff\xfe"


def marker_line(name):
    """A shell line that shows `name` on the console, so that the serial
    text can be cut where the script reached it."""
    return "echo @@@" + name


def marker_seen(name):
    """What the console shows for marker_line(name)."""
    return b"@@@" + name.encode("ascii") + b"\r\n"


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


# The switches as the tool knows them, in the order of its prefix matching.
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
    """Whether a run with these words and this script (None: none) can end
    in a warm reset, which loses the output of the shell's `>`."""
    if any(word and switch_of(word) == "reboot" for word in words):
        return True
    return script is not None and any(line.strip(" \t").startswith("@")
                                      for line in script.split("\n"))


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


@dataclasses.dataclass(frozen=True)
class MachineFile:
    """A file already on the machine's disk, by its shell path."""

    path: str

    def __str__(self):
        return self.path


# What a run reads on standard input: nothing; a text (written as UTF-16LE
# after a BOM, as the shell's `>` writes it); raw bytes; or a file already
# on the disk.
Stdin = Union[None, str, bytes, MachineFile]

# The console output a run must show: the exact text, or a callable that
# gets the text and returns a problem or None.
Expected = Union[str, Callable[[Optional[str]], Optional[str]]]


@dataclasses.dataclass(frozen=True)
class RunCheck:
    """A run whose output is saved with `>`, and its %lasterror%."""

    number: int
    label: str
    out: Expected
    status: str
    staged: bool  # it has a stage of its own, so that a wrong warm reset is seen


@dataclasses.dataclass(frozen=True)
class ResetCheck:
    """A run that prints `out` on the console and then warm-resets."""

    number: int
    label: str
    out: Expected


@dataclasses.dataclass(frozen=True)
class StoredCheck:
    """A variable as dmpstore shows it: exactly `data` (None: it does not
    exist) and, if given, `attributes` as dmpstore writes them."""

    number: int
    label: str
    name: str
    guid: str
    data: Optional[bytes]
    attributes: Optional[str]


@dataclasses.dataclass(frozen=True)
class Outcome:
    label: str
    problems: list

    @property
    def passed(self):
        return not self.problems


@dataclasses.dataclass(frozen=True)
class StagedRun:
    """What the serial console shows of a run in a stage of its own."""

    reached: bool   # the script started the run
    reset: bool     # the run did not come back to the script
    restarted: bool  # after that, the shell started again
    console: bytes  # what the console showed from the run's start to its end


class Plan:
    # (texts, keys) pairs: keys to type when the console shows the texts.
    answers = ()

    def __init__(self, suite):
        self.suite = suite
        self.lines = ["@echo -off", "fs0:", "goto pk%pkstage%", ":pk"]
        self.files = {}
        self.checks = []
        self.commands = {}
        self.count = 0
        self.stages = 0

    # -- building -------------------------------------------------------

    def _new_case_number(self):
        self.count += 1
        return self.count

    def shell(self, line):
        """A raw shell line, run in order with the cases."""
        self.lines.append(line)

    def mark(self, name):
        """A marker line (see marker_line)."""
        self.shell(marker_line(name))

    def quiet_step(self, seconds):
        """Announces that the next line may run for up to `seconds` without
        any output, so that the machine is not taken for stalled meanwhile
        (uefi_machine.QUIET_ANNOUNCEMENT)."""
        self.mark("QUIET %d" % seconds)

    def setvar(self, name, guid, data, attributes="-bs -rt -nv"):
        """Creates (or replaces) a variable with exactly these bytes."""
        self.shell("setvar %s -guid %s %s =%s" % (shell_word(name), guid, attributes, data.hex().upper()))

    def output_file(self, number):
        """Where the output of case `number` is saved; a later run may read
        it on standard input."""
        return MachineFile("fs0:\\out\\c%d.out" % number)

    def _stdin_redirection(self, number, stdin):
        if stdin is None:
            return ""
        if isinstance(stdin, MachineFile):
            return " < " + stdin.path
        if isinstance(stdin, str):
            data = utf16_file(stdin)
        elif isinstance(stdin, bytes):
            data = stdin
        else:
            raise TypeError("standard input is a text, bytes or a MachineFile, not %r" % (stdin,))
        self.files["in/s%d.txt" % number] = data
        return " < fs0:\\in\\s%d.txt" % number

    def start(self, args, stdin=None, program="pokenv.efi", to_file=True, staged=False):
        """Adds the lines that start the tool with `args` (a list of words,
        the program's name excluded; None: none) and save its %lasterror%,
        and its output too if `to_file`. A `staged` run has a stage of its
        own (see the module's text). Returns the case number, which names
        the files it leaves."""
        number = self._new_case_number()
        command = program
        if args:
            command += " " + shell_command_line(args)
        command += self._stdin_redirection(number, stdin)
        return self.start_line(number, command, to_file, staged)

    def start_line(self, number, command, to_file=True, staged=False, save_status=True):
        """Adds the lines that run the shell line `command` as case `number`,
        as start() describes. Without `save_status` (not for a staged run),
        %lasterror% is left for the next line to read."""
        if to_file:
            command += " > " + str(self.output_file(number))
        self.commands[number] = command
        status_line = "echo %%lasterror%% > fs0:\\out\\c%d.st" % number
        if not staged:
            self.shell(command)
            if save_status:
                self.shell(status_line)
            return number
        self.stages += 1
        stage = self.stages
        self.shell("set pkstage %d" % stage)
        self.mark("RUN %d" % number)
        self.shell(command)
        self.shell(status_line)
        self.mark("NORESET %d" % number)
        self.shell(":pk%d" % stage)
        self.mark("STAGE %d" % stage)
        return number

    def run(self, label, args, out, status, stdin=None, staged=False, program="pokenv.efi"):
        """Starts the tool with `args` and expects `out` on the console
        (compared unit for unit; a callable gets the text and returns a
        problem or None) and `status` as %lasterror%. `stdin` is one of
        Stdin. A `staged` run has a stage of its own, so that a wrong warm
        reset is seen and the plan goes on behind it. Returns the case
        number."""
        number = self.start(args, stdin, program, staged=staged)
        self.checks.append(RunCheck(number, label, out, status, staged))
        return number

    def run_resetting(self, label, args, out, stdin=None):
        """Starts the tool and expects it to print `out` and then warm-reset
        the machine. The output of an open `>` does not survive a reset, so
        it is taken from the serial console, which shows ASCII unchanged."""
        number = self.start(args, stdin, to_file=False, staged=True)
        self.checks.append(ResetCheck(number, label, out))
        return number

    def stored(self, label, name, guid, data=None, attributes=None):
        """Checks with dmpstore that the variable holds exactly `data`
        (None: that it does not exist) and, if given, that its attributes
        read `attributes` as dmpstore writes them (NV+RT+BS, say)."""
        number = self._new_case_number()
        self.shell("dmpstore %s -guid %s > fs0:\\out\\c%d.dmp" % (shell_word(name), guid, number))
        self.checks.append(StoredCheck(number, label, name, guid, data, attributes))
        return number

    def script_lines(self):
        return self.lines + [marker_line("DONE"), "reset -s"]

    # -- reading what a run left ----------------------------------------

    @staticmethod
    def exit_status(record, number):
        """%lasterror% of case `number`, or None if it was not saved."""
        text = decode_shell_file(record.file("c%d.st" % number))
        return None if text is None else text.strip()

    @staticmethod
    def staged_run(record, number):
        run_marker = marker_seen("RUN %d" % number)
        sessions = record.shell_sessions()
        index = next((i for i, text in enumerate(sessions) if run_marker in text), None)
        if index is None:
            return StagedRun(False, False, False, b"")
        after = sessions[index].split(run_marker, 1)[1]
        no_reset = marker_seen("NORESET %d" % number)
        if no_reset in after:
            return StagedRun(True, False, False, after.split(no_reset, 1)[0])
        # The firmware's restart begins with screen controls.
        return StagedRun(True, True, index + 1 < len(sessions), after.split(b"\x1b", 1)[0])

    # -- checking -------------------------------------------------------

    def evaluate(self, record):
        outcomes = [self._check_machine(record)]
        for check in self.checks:
            problems = []
            self._check(record, check, problems)
            outcomes.append(Outcome("%s: %s" % (self.suite, check.label), problems))
        return outcomes

    def _check(self, record, check, problems):
        if isinstance(check, StoredCheck):
            self._check_stored(record, check, problems)
        elif isinstance(check, RunCheck) and not check.staged:
            self._check_file_run(record, check.number, check.out, check.status, problems)
        elif isinstance(check, RunCheck):
            self._check_staged_run(record, check.number, False, check.out, check.status, problems)
        elif isinstance(check, ResetCheck):
            self._check_staged_run(record, check.number, True, check.out, None, problems)
        else:
            problems.append("this plan cannot check a %s" % type(check).__name__)

    def _check_machine(self, record):
        problems = self._machine_problems(record)
        sessions = len(record.shell_sessions())
        if sessions != len(record.resets()) + 1:
            problems.append("%d shell starts for %d resets" % (sessions, len(record.resets())))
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
        if marker_seen("DONE") not in record.serial:
            problems.append("startup.nsh did not reach its end")
        if not record.shutdowns():
            problems.append("no power-off was reported")
        resets = record.resets()
        for event in resets:
            data = event.get("data", {})
            if not data.get("guest") or data.get("reason") != "guest-reset":
                problems.append("a reset that the guest did not ask for: %r" % (event,))
        return problems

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
        actual = self.exit_status(record, number)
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
        run = self.staged_run(record, number)
        if not run.reached:
            problems.append("the case was not reached")
            return
        if run.reset and not run.restarted:
            problems.append("the machine stopped during the run without a warm reset")
            return
        if expect_reset and not run.reset:
            problems.append("no warm reset (%%lasterror%% %s)" % self.exit_status(record, number))
        if not expect_reset and run.reset:
            problems.append("an unexpected warm reset")
        if expect_reset:
            self._compare("console output", expected, run.console.decode("latin-1"), problems)
        elif not run.reset:
            self._check_file_run(record, number, expected, status, problems)

    def _check_stored(self, record, check, problems):
        text = decode_shell_file(record.file("c%d.dmp" % check.number))
        if text is None:
            problems.append("no dmpstore output: the case was not reached")
            return
        dumped = parse_dmpstore(text)
        if check.data is None:
            if dumped:
                problems.append("variable exists: %s" % show(text))
            return
        # dmpstore was asked for this name and GUID only.
        found = [entry for entry in dumped if entry.name == check.name]
        if len(found) != 1:
            problems.append("dmpstore did not show the variable: %s" % show(text))
            return
        actual = found[0]
        if actual.data != check.data:
            problems.append("stored bytes %s, expected %s"
                            % (actual.data.hex(" ").upper(), check.data.hex(" ").upper()))
        if check.attributes is not None and actual.attributes != check.attributes:
            problems.append("attributes %s, expected %s" % (actual.attributes, check.attributes))


@dataclasses.dataclass(frozen=True)
class DumpedVariable:
    attributes: str  # as dmpstore writes them: NV+RT+BS, say
    guid: str        # or the name dmpstore gives it (EFIGlobalVariable, say)
    name: str
    data: bytes


_HEADER = re.compile(r"^Variable (\S+) '([^:']+):(.*)' DataSize = 0x([0-9A-Fa-f]+)\s*$")
_ROW = re.compile(r"^\s+[0-9A-Fa-f]{8}: ((?:[0-9A-Fa-f]{2}[ -]?)+)")


def parse_dmpstore(text):
    """dmpstore's listing as DumpedVariables."""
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
    return [DumpedVariable(attributes, guid, name, bytes(data[:size]))
            for attributes, guid, name, data, size in entries]
