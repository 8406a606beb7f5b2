"""The examples of README.md, run in the EDK II shell on the demo store, in
one boot: what each command prints must be exactly what the README shows.

How README.md marks them:
- An example block is a fenced code block whose first line starts with the
  shell's prompt `FS0:\\> `. Each line starting with the prompt is a command,
  run as a shell line in fs0:\\ as typed; the lines behind it, up to the
  next prompt or the end of the block, are what it prints (each line ended
  by CR LF on the console).
- A table whose header starts `| Request | Result line |` is an example
  block too: each row runs `pokenv.efi REQUEST` and prints the result line,
  both written as code in the row's first two cells.
- Each block starts from the demo store (demo_store.py makes it anew); the
  commands of a block run in order, so a write is seen by the reads after
  it. Files stay on the disk from block to block.
- `<!-- example: pending -->` right before a block: the block is not run
  (the suite says how many it skipped).
- `<!-- example: resets -->` right before a block: its last command
  warm-resets the machine. A command that may reset (a reboot switch, a
  script with a line starting with `@`) ends its block.
- `<!-- file: NAME -->` right before a fenced block: the block's text is the
  file fs0:\\NAME, UTF-16LE after a byte-order mark with CR LF line ends, as
  the shell's own `>` writes; `<!-- file: NAME utf-8 -->`: UTF-8 with LF.
- A command with its own `>` prints nothing on the console.
"""

import dataclasses
import os
import re

import demo_store
import shell_plan

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
PROMPT = "FS0:\\> "
TABLE_HEADER = re.compile(r"^\|\s*Request\s*\|\s*Result line\s*\|")
MARKER = re.compile(r"^<!--\s*(example|file):\s*(.*?)\s*-->$")
CODE = re.compile(r"`([^`]*)`")


class ReadmeError(Exception):
    """README.md breaks the example conventions; the text says where."""


@dataclasses.dataclass
class Command:
    line_number: int
    text: str
    output: list


@dataclasses.dataclass
class Block:
    line_number: int
    commands: list
    pending: bool = False
    resets: bool = False


def file_bytes(lines, encoding):
    if encoding == "utf-8":
        return "".join(line + "\n" for line in lines).encode("utf-8")
    return shell_plan.utf16_file("".join(line + "\r\n" for line in lines))


def table_block(rows, line_number):
    """The rows of a `| Request | Result line |` table as a block."""
    commands = []
    for offset, row in enumerate(rows[2:], start=2):
        cells = row.strip().strip("|").split("|")
        codes = [CODE.findall(cell) for cell in cells[:2]]
        if len(cells) < 2 or len(codes[0]) != 1 or len(codes[1]) != 1:
            raise ReadmeError("README.md line %d: a request and its result line, each as "
                              "`code`, in the first two cells" % (line_number + offset))
        commands.append(Command(line_number + offset, "pokenv.efi " + codes[0][0], [codes[1][0]]))
    return Block(line_number, commands)


def prompt_block(body, line_number):
    commands = []
    for offset, line in enumerate(body, start=1):
        if line.startswith(PROMPT):
            commands.append(Command(line_number + offset, line[len(PROMPT):], []))
        else:
            commands[-1].output.append(line)
    return Block(line_number, commands)


def parse_readme(text):
    """The example blocks and the files of README.md."""
    lines = text.split("\n")
    blocks, files = [], {}
    markers = []
    index = 0
    while index < len(lines):
        line = lines[index]
        marker = MARKER.match(line.strip())
        if marker:
            markers.append((marker.group(1), marker.group(2)))
            index += 1
            continue
        if line.startswith("```"):
            end = next((i for i in range(index + 1, len(lines)) if lines[i] == "```"), None)
            if end is None:
                raise ReadmeError("README.md line %d: a code block without its end" % (index + 1))
            body = lines[index + 1:end]
            file_markers = [value for kind, value in markers if kind == "file"]
            if file_markers:
                name, _, encoding = file_markers[0].partition(" ")
                if encoding not in ("", "utf-8"):
                    raise ReadmeError("README.md line %d: a file is UTF-16LE or utf-8, not %r"
                                      % (index, encoding))
                files[name] = file_bytes(body, encoding)
            elif body and body[0].startswith(PROMPT):
                blocks.append(marked(prompt_block(body, index + 1), markers))
            index = end + 1
            markers = []
            continue
        if TABLE_HEADER.match(line):
            end = next((i for i in range(index, len(lines)) if not lines[i].startswith("|")),
                       len(lines))
            blocks.append(marked(table_block(lines[index:end], index + 1), markers))
            index = end
            markers = []
            continue
        markers = []
        index += 1
    return blocks, files


def marked(block, markers):
    for kind, value in markers:
        if kind != "example":
            raise ReadmeError("README.md line %d: a file marker before an example block"
                              % block.line_number)
        if value == "pending":
            block.pending = True
        elif value == "resets":
            block.resets = True
        else:
            raise ReadmeError("README.md line %d: unknown example marker %r"
                              % (block.line_number, value))
    return block


def words_and_stdin(command):
    """The tool's words (its name and redirections dropped), the file named
    behind `<` (or None), and whether the line has a `>` of its own."""
    words = command.split()
    args, stdin, own_output = [], None, False
    index = 1
    while index < len(words):
        if words[index] == "<" and index + 1 < len(words):
            stdin = words[index + 1]
            index += 2
        elif words[index] == ">" and index + 1 < len(words):
            own_output = True
            index += 2
        else:
            args.append(words[index])
            index += 1
    return args, stdin, own_output


def starts_pokenv(command):
    program = command.split()[0].lower() if command.split() else ""
    return program.rsplit("\\", 1)[-1] in ("pokenv.efi", "pokenv")


def script_text(files, name):
    data = files.get(name)
    if data is None:
        return None
    return shell_plan.decode_shell_file(data) if data.startswith(shell_plan.BOM) \
        else data.decode("utf-8", "replace")


class Plan(shell_plan.Plan):
    def __init__(self, suite):
        super().__init__(suite)
        self.notes = []

    def evaluate(self, record):
        return super().evaluate(record) + self.notes


def add_block(plan, block, files):
    for line in demo_store.shell_lines():
        plan.shell(line)
    for place, command in enumerate(block.commands):
        last = place + 1 == len(block.commands)
        label = "README.md line %d: %s" % (command.line_number, command.text)
        expected = "".join(line + "\r\n" for line in command.output)
        args, stdin, own_output = words_and_stdin(command.text)
        resetting = starts_pokenv(command.text) and shell_plan.may_reset(
            args, script_text(files, stdin) if stdin else None)
        if resetting and not last:
            raise ReadmeError("%s: a command that may reset the machine ends its block" % label)
        if block.resets and last and not resetting:
            raise ReadmeError("%s: marked to reset, but it cannot" % label)
        if own_output:
            if command.output or resetting:
                raise ReadmeError("%s: a command with its own '>' shows nothing and stays "
                                  "in its block" % label)
            plan.shell(command.text)
            continue
        number = plan._new_case_number()
        if block.resets and last:
            plan.start_line(number, command.text, to_file=False, staged=True)
            plan.checks.append(shell_plan.ResetCheck(number, label, expected))
        else:
            plan.start_line(number, command.text, staged=resetting, save_status=False)
            plan.checks.append(shell_plan.RunCheck(number, label, expected, None, resetting))


def build(plan):
    with open(README, encoding="utf-8") as handle:
        blocks, files = parse_readme(handle.read())
    plan.files.update(files)
    run = [block for block in blocks if not block.pending]
    skipped = len(blocks) - len(run)
    for block in run:
        add_block(plan, block, files)
    plan.notes.append(shell_plan.Outcome(
        "%s: %d example blocks run, %d skipped as pending" % (plan.suite, len(run), skipped),
        [] if run else ["README.md holds no example block to run"]))
