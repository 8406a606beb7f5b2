"""A virtual UEFI machine for running pokenv.efi in real firmware.

QEMU (TCG) boots OVMF from a fresh copy of its variable store, with a FAT
disk made by mkfs.fat and filled with mcopy. The EDK II shell runs
fs0:\\startup.nsh, which the caller writes as a list of shell lines. Files
the script writes under fs0:\\out are copied back out after power-off.

A QMP socket reports every reset and shutdown of the guest. Everything the
serial console shows is kept too, because a warm reset loses the output of
the `>` redirection that is open at that moment.

The machine runs until the guest powers off. It is stopped sooner when it
has stalled (nothing on the serial console and no QMP event for a while),
when the shell has given up on the script, or at the time limit. A script
can announce a step that is known to stay quiet for longer (see
QUIET_ANNOUNCEMENT).
"""

import dataclasses
import json
import os
import re
import shutil
import socket
import subprocess
import threading
import time

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"

# Printed by the shell before it runs startup.nsh; one key stroke skips the
# five-second wait. The shell consumes that key, so it never reaches a tool.
COUNTDOWN_PROMPT = b"seconds to skip"
SHELL_BANNER = b"UEFI Interactive Shell v"
SCRIPT_ERROR = b"Script Error Status"
SCREEN_CONTROL = re.compile(rb"\x1b\[[0-9;=?]*[A-Za-z]|[\r\n]+")

# A healthy machine is never quiet for long: its longest quiet spells are
# the firmware's start at power-on and after a reset, measured at 3.5 s at
# most, with the four suites and the host tests running at once. A machine
# that waits for keys (the front page, a prompt) stays quiet.
SILENCE_LIMIT = 20
# A script announces a step known to run long without output (OVMF
# compacting a full variable store takes 40 to 55 s under TCG) by showing
# this line with the seconds that step may take. The stall limit then
# waits that long for the console's next output, once.
QUIET_ANNOUNCEMENT = re.compile(rb"@@@QUIET (\d+)\r\n")
# A line the shell cannot run ends the script and leaves the shell waiting
# at its prompt; the rest of its message arrives within this time.
SCRIPT_ERROR_GRACE = 2

# Seconds from a text on the serial console until the screen shows it too.
SCREEN_SETTLE = 1.5

# mkfs.fat's geometry for a disk image is not one that mtools expects.
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


class MachineError(Exception):
    """The machine could not be set up or run at all."""


@dataclasses.dataclass(frozen=True)
class MachineRecord:
    """What one power-on to power-off cycle left behind."""

    serial: bytes           # everything the serial console showed
    events: list            # QMP events in arrival order (dicts)
    files: dict             # name under fs0:\out (upper-cased) -> bytes
    timed_out: bool         # stopped at the time limit
    stalled: str            # why the machine was taken for stalled, or ""
    exit_code: int
    longest_silence: float  # seconds, the longest spell without output or event
    # (end offset in serial, seconds since power-on) per piece of console output
    arrivals: list = dataclasses.field(default_factory=list)
    # (seconds announced, seconds the spell lasted) per announced quiet step
    quiet_spells: list = dataclasses.field(default_factory=list)
    # the variable store's flash (the copy of OVMF_VARS) as the guest left it
    variable_flash: bytes = b""

    def resets(self):
        return [e for e in self.events if e.get("event") == "RESET"]

    def shutdowns(self):
        return [e for e in self.events if e.get("event") == "SHUTDOWN"]

    def shell_sessions(self):
        """The serial text cut at each start of the shell: one piece per boot
        that reached the shell, the firmware's own start-up text included."""
        pieces = self.serial.split(SHELL_BANNER)
        return pieces[1:]

    def file(self, name):
        return self.files.get(name.upper())

    def seen_at(self, text, start=0):
        """Seconds from power-on until the console had shown `text` (found
        from offset `start`), or None if it never did."""
        at = self.serial.find(text, start)
        if at < 0:
            return None
        end = at + len(text)
        return next(seconds for offset, seconds in self.arrivals if offset >= end)


def startup_script_bytes(lines):
    """startup.nsh as UTF-16LE with a byte-order mark, so that any Char16
    text can stand in it, lines ended by CR LF."""
    text = "".join(line + "\r\n" for line in lines)
    return b"\xff\xfe" + text.encode("utf-16-le", "surrogatepass")


def run_disk_command(args, check=True):
    """Runs one of mkfs.fat or the mtools on the disk image."""
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=MTOOLS_ENV)
    if check and result.returncode != 0:
        raise MachineError("%s failed: %s" % (" ".join(args), result.stdout.decode(errors="replace")))
    return result


def make_fat_disk(path, files, size_kib=16384):
    """A real FAT file system holding `files` (name -> bytes) at its root
    and two empty folders, out (for results) and in (for inputs)."""
    if os.path.exists(path):
        os.remove(path)
    run_disk_command(["mkfs.fat", "-C", path, str(size_kib)])
    run_disk_command(["mmd", "-i", path, "::/out", "::/in"])
    staging = path + ".files"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    for name, data in files.items():
        local = os.path.join(staging, name.replace("\\", "/"))
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as handle:
            handle.write(data)
        run_disk_command(["mcopy", "-o", "-i", path, local, "::/" + name.replace("\\", "/")])
    shutil.rmtree(staging, ignore_errors=True)


def copy_out_folder(disk):
    """Every file under fs0:\\out, by upper-cased name."""
    local = disk + ".out"
    shutil.rmtree(local, ignore_errors=True)
    os.makedirs(local)
    run_disk_command(["mcopy", "-s", "-n", "-i", disk, "::/out/*", local], check=False)
    files = {}
    for name in os.listdir(local):
        with open(os.path.join(local, name), "rb") as handle:
            files[name.upper()] = handle.read()
    return files


class _Activity:
    """When the machine last showed a sign of life, on either channel."""

    def __init__(self):
        self._lock = threading.Lock()
        self.last = time.monotonic()
        self.longest_silence = 0.0
        self.allowance = None  # the announced length of the current quiet spell
        self.quiet_spells = []

    def note(self):
        with self._lock:
            now = time.monotonic()
            self.longest_silence = max(self.longest_silence, now - self.last)
            if self.allowance is not None:
                self.quiet_spells.append((self.allowance, now - self.last))
                self.allowance = None
            self.last = now

    def allow_quiet(self, seconds):
        """The spell that began with the last output may last `seconds`."""
        with self._lock:
            self.allowance = seconds

    def quiet_for(self):
        with self._lock:
            return time.monotonic() - self.last

    def limit(self, silence_limit):
        with self._lock:
            if silence_limit is None or self.allowance is None:
                return silence_limit
            return max(silence_limit, self.allowance)


class _QmpListener(threading.Thread):
    def __init__(self, path, deadline, activity):
        super().__init__(daemon=True)
        self.path = path
        self.deadline = deadline
        self.activity = activity
        self.events = []
        self.error = None
        self._stream = None
        self._write_lock = threading.Lock()

    def screendump(self, path):
        """Asks QEMU to save the screen to `path` as PPM."""
        message = {"execute": "screendump", "arguments": {"filename": path}}
        with self._write_lock:
            if self._stream is not None:
                try:
                    self._stream.write(json.dumps(message).encode() + b"\n")
                except OSError:
                    pass

    def run(self):
        sock = None
        while time.monotonic() < self.deadline:
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(self.path)
                break
            except OSError:
                sock.close()
                sock = None
                time.sleep(0.05)
        if sock is None:
            self.error = "no QMP connection"
            return
        stream = sock.makefile("rwb", buffering=0)
        self._stream = stream
        try:
            stream.readline()  # greeting
            stream.write(b'{"execute": "qmp_capabilities"}\n')
            for raw in stream:
                try:
                    message = json.loads(raw)
                except ValueError:
                    continue
                if "event" in message:
                    self.events.append(message)
                    self.activity.note()
        except OSError:
            pass
        finally:
            sock.close()


class _SerialConsole(threading.Thread):
    """Keeps what the serial console shows and types on it: a key at each
    countdown of the shell, and the keys of each answer when its texts have
    been shown anew, one after the other."""

    def __init__(self, process, activity, skip_countdown, answers, triggers=()):
        super().__init__(daemon=True)
        # (text, action) pairs, each run once when the text first shows.
        self.triggers = list(triggers)
        self.process = process
        self.activity = activity
        self.skip_countdown = skip_countdown
        self.answers = answers
        self.serial = bytearray()
        self.arrivals = []
        self.started = time.monotonic()
        self.script_error_at = None
        self._countdowns_answered = 0
        # Per answer: the index of the text looked for next, and where from.
        self._answer_state = [[0, 0] for _ in answers]

    def type_keys(self, keys):
        try:
            self.process.stdin.write(keys)
            self.process.stdin.flush()
        except OSError:
            pass

    def run(self):
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                return
            self.activity.note()
            searched_from = max(0, len(self.serial) - len(SCRIPT_ERROR))
            self.serial.extend(chunk)
            self.arrivals.append((len(self.serial), time.monotonic() - self.started))
            self._note_announcement(len(chunk))
            if self.script_error_at is None and self.serial.find(SCRIPT_ERROR, searched_from) >= 0:
                self.script_error_at = time.monotonic()
            if self.skip_countdown:
                self._skip_countdown()
            self._answer()
            self._trigger()

    def _trigger(self):
        for text, action in list(self.triggers):
            if self.serial.find(text) >= 0:
                self.triggers.remove((text, action))
                # The screen is drawn after the serial console has the text.
                threading.Timer(SCREEN_SETTLE, action).start()

    def _note_announcement(self, chunk_size):
        # Only an announcement that ends the output so far opens a quiet spell.
        tail = bytes(self.serial[-(chunk_size + 32):])
        announced = None
        for announced in QUIET_ANNOUNCEMENT.finditer(tail):
            pass
        if announced is not None and announced.end() == len(tail):
            self.activity.allow_quiet(int(announced.group(1)))

    def _skip_countdown(self):
        # One key per boot: the prompt is repeated every second.
        boots_seen = self.serial.count(SHELL_BANNER)
        latest = self.serial.rfind(SHELL_BANNER)
        if (self._countdowns_answered < boots_seen
                and self.serial.find(COUNTDOWN_PROMPT, latest) >= 0):
            self._countdowns_answered = boots_seen
            self.type_keys(b" ")

    def _answer(self):
        for (texts, keys), state in zip(self.answers, self._answer_state):
            while True:
                at = self.serial.find(texts[state[0]], state[1])
                if at < 0:
                    break
                state[1] = at + len(texts[state[0]])
                state[0] += 1
                if state[0] == len(texts):
                    state[0] = 0
                    self.type_keys(keys)

    def last_text(self):
        """The last text the console showed, without screen controls."""
        pieces = SCREEN_CONTROL.split(bytes(self.serial[-65536:]))
        shown = [piece.strip() for piece in pieces if piece.strip()]
        return shown[-1][-160:].decode("latin-1") if shown else ""


def _wait_for_power_off(process, console, activity, deadline, silence_limit):
    """Waits until QEMU exits. Returns (timed_out, stalled) when it is
    still running and waiting longer would bring nothing."""
    while process.poll() is None:
        now = time.monotonic()
        if now > deadline:
            return True, ""
        quiet = activity.quiet_for()
        limit = activity.limit(silence_limit)
        if limit is not None and quiet > limit:
            return False, ("no output and no reset for %d s; the console last showed %r"
                           % (quiet, console.last_text()))
        if console.script_error_at is not None and now - console.script_error_at > SCRIPT_ERROR_GRACE:
            return False, ""
        time.sleep(0.1)
    return False, ""


def prepare_machine(workdir, efi_image, script_lines, files=None):
    """A fresh copy of OVMF's store and a disk holding pokenv.efi,
    startup.nsh made of `script_lines` and `files` (name -> bytes) in
    `workdir`. Returns the QEMU command that boots them; its serial console
    is on standard input and output."""
    os.makedirs(workdir, exist_ok=True)
    disk = os.path.join(workdir, "disk.img")
    variables = os.path.join(workdir, "vars.fd")
    shutil.copyfile(OVMF_VARS, variables)
    with open(efi_image, "rb") as handle:
        image = handle.read()
    contents = {"pokenv.efi": image, "startup.nsh": startup_script_bytes(script_lines)}
    contents.update(files or {})
    make_fat_disk(disk, contents)
    with open(os.path.join(workdir, "startup.nsh.txt"), "w", encoding="utf-8",
              errors="backslashreplace", newline="\n") as handle:
        handle.write("\n".join(script_lines) + "\n")
    return [
        "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "256",
        "-nographic", "-net", "none", "-serial", "mon:stdio",
        "-drive", "if=pflash,format=raw,readonly=on,file=" + OVMF_CODE,
        "-drive", "if=pflash,format=raw,file=" + variables,
        "-drive", "format=raw,file=" + disk,
    ]


def run_machine(workdir, efi_image, script_lines, files=None, timeout=600,
                silence_limit=SILENCE_LIMIT, skip_countdown=True, answers=(), screendumps=()):
    """Powers the machine on with startup.nsh made of `script_lines`, waits
    until the guest powers off and returns a MachineRecord. `files` (name ->
    bytes) are put on the disk beside pokenv.efi and startup.nsh. `answers`
    are (texts, keys) pairs: each time the serial console shows the texts
    anew, one after the other, `keys` are typed on it. `screendumps` are
    (text, path) pairs: when the serial console first shows the text, the
    screen is saved to path (PPM) a moment later. The machine is stopped
    after `timeout` seconds, or after `silence_limit` seconds without output
    (None: never)."""
    command = prepare_machine(workdir, efi_image, script_lines, files)
    disk = os.path.join(workdir, "disk.img")
    variables = os.path.join(workdir, "vars.fd")
    qmp_path = os.path.join(workdir, "qmp.sock")
    if os.path.exists(qmp_path):
        os.remove(qmp_path)
    command += ["-qmp", "unix:%s,server=on,wait=on" % qmp_path]
    deadline = time.monotonic() + timeout
    activity = _Activity()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    try:
        qmp = _QmpListener(qmp_path, deadline, activity)
        qmp.start()
        console = _SerialConsole(process, activity, skip_countdown, answers,
                                 [(text, lambda path=path: qmp.screendump(path))
                                  for text, path in screendumps])
        console.start()
        timed_out, stalled = _wait_for_power_off(process, console, activity, deadline,
                                                 silence_limit)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
    console.join(timeout=10)
    qmp.join(timeout=10)
    serial = bytes(console.serial)
    with open(os.path.join(workdir, "serial.log"), "wb") as handle:
        handle.write(serial)
    with open(os.path.join(workdir, "qmp-events.json"), "w") as handle:
        json.dump(qmp.events, handle, indent=1)
    if qmp.error:
        raise MachineError(qmp.error)
    with open(variables, "rb") as handle:
        flash = handle.read()
    return MachineRecord(serial, list(qmp.events), copy_out_folder(disk), timed_out, stalled,
                         process.returncode, activity.longest_silence, list(console.arrivals),
                         list(activity.quiet_spells), flash)
