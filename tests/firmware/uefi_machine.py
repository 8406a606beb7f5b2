"""A virtual UEFI machine for running pokenv.efi in real firmware.

QEMU (TCG) boots OVMF from a fresh copy of its variable store, with a FAT
disk made by mkfs.fat and filled with mcopy. The EDK II shell runs
fs0:\\startup.nsh, which the caller writes as a list of shell lines. Files
the script writes under fs0:\\out are copied back out after power-off.

A QMP socket reports every reset and shutdown of the guest. Everything the
serial console shows is kept too, because a warm reset loses the output of
the `>` redirection that is open at that moment.
"""

import json
import os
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

# mkfs.fat's geometry for a disk image is not one that mtools expects.
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


class BootError(Exception):
    """The machine could not be set up or run at all."""


class BootRecord:
    """What one power-on to power-off cycle left behind."""

    def __init__(self, serial, events, files, timed_out, exit_code):
        self.serial = serial          # bytes, everything the serial console showed
        self.events = events          # QMP events in arrival order (dicts)
        self.files = files            # name under fs0:\out (upper-cased) -> bytes
        self.timed_out = timed_out
        self.exit_code = exit_code

    def resets(self):
        return [e for e in self.events if e.get("event") == "RESET"]

    def shutdowns(self):
        return [e for e in self.events if e.get("event") == "SHUTDOWN"]

    def boots(self):
        """The serial text cut at each start of the shell: one piece per boot
        that reached the shell, the firmware's own start-up text included."""
        pieces = self.serial.split(SHELL_BANNER)
        return pieces[1:]

    def file(self, name):
        return self.files.get(name.upper())


def shell_script_bytes(lines):
    """startup.nsh as UTF-16LE with a byte-order mark, so that any Char16
    text can stand in it, lines ended by CR LF."""
    text = "".join(line + "\r\n" for line in lines)
    return b"\xff\xfe" + text.encode("utf-16-le", "surrogatepass")


def run_tool(args, check=True, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=MTOOLS_ENV, **kwargs)
    if check and result.returncode != 0:
        raise BootError("%s failed: %s" % (" ".join(args), result.stdout.decode(errors="replace")))
    return result


def make_disk(path, files, size_kib=16384):
    """A real FAT file system holding `files` (name -> bytes) at its root
    and two empty folders, out (for results) and in (for inputs)."""
    if os.path.exists(path):
        os.remove(path)
    run_tool(["mkfs.fat", "-C", path, str(size_kib)])
    run_tool(["mmd", "-i", path, "::/out", "::/in"])
    staging = path + ".files"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    for name, data in files.items():
        local = os.path.join(staging, name.replace("\\", "/"))
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as handle:
            handle.write(data)
        run_tool(["mcopy", "-o", "-i", path, local, "::/" + name.replace("\\", "/")])
    shutil.rmtree(staging, ignore_errors=True)


def read_out_folder(disk):
    """Every file under fs0:\\out, by upper-cased name."""
    local = disk + ".out"
    shutil.rmtree(local, ignore_errors=True)
    os.makedirs(local)
    run_tool(["mcopy", "-s", "-n", "-i", disk, "::/out/*", local], check=False)
    files = {}
    for name in os.listdir(local):
        with open(os.path.join(local, name), "rb") as handle:
            files[name.upper()] = handle.read()
    return files


class _QmpListener(threading.Thread):
    def __init__(self, path, deadline):
        super().__init__(daemon=True)
        self.path = path
        self.deadline = deadline
        self.events = []
        self.error = None

    def run(self):
        sock = None
        while time.time() < self.deadline:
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
        except OSError:
            pass
        finally:
            sock.close()


def boot(workdir, efi_image, script_lines, files=None, timeout=600, skip_countdown=True,
         answers=()):
    """Boots the machine once with startup.nsh made of `script_lines`, waits
    until the guest powers off (or `timeout` seconds pass) and returns a
    BootRecord. `files` (name -> bytes) are put on the disk beside
    pokenv.efi and startup.nsh. `answers` are (texts, keys) pairs: each time
    the serial console shows the texts anew, one after the other, `keys`
    are typed on it."""
    os.makedirs(workdir, exist_ok=True)
    disk = os.path.join(workdir, "disk.img")
    variables = os.path.join(workdir, "vars.fd")
    qmp_path = os.path.join(workdir, "qmp.sock")
    if os.path.exists(qmp_path):
        os.remove(qmp_path)
    shutil.copyfile(OVMF_VARS, variables)
    with open(efi_image, "rb") as handle:
        image = handle.read()
    contents = {"pokenv.efi": image, "startup.nsh": shell_script_bytes(script_lines)}
    contents.update(files or {})
    make_disk(disk, contents)
    with open(os.path.join(workdir, "startup.nsh.txt"), "w", encoding="utf-8",
              errors="backslashreplace", newline="\n") as handle:
        handle.write("\n".join(script_lines) + "\n")

    command = [
        "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "256",
        "-nographic", "-net", "none", "-serial", "mon:stdio",
        "-drive", "if=pflash,format=raw,readonly=on,file=" + OVMF_CODE,
        "-drive", "if=pflash,format=raw,file=" + variables,
        "-drive", "format=raw,file=" + disk,
        "-qmp", "unix:%s,server=on,wait=on" % qmp_path,
    ]
    deadline = time.time() + timeout
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    qmp = _QmpListener(qmp_path, deadline)
    qmp.start()

    serial = bytearray()
    prompts_answered = [0]
    # Per answer: the index of the text looked for next, and where from.
    answer_state = [[0, 0] for _ in answers]

    def type_keys(keys):
        try:
            process.stdin.write(keys)
            process.stdin.flush()
        except OSError:
            pass

    def read_serial():
        while True:
            chunk = process.stdout.read1(65536)
            if not chunk:
                return
            serial.extend(chunk)
            if skip_countdown:
                # One key per boot: the prompt is repeated every second.
                boots_seen = serial.count(SHELL_BANNER)
                latest = serial.rfind(SHELL_BANNER)
                if (prompts_answered[0] < boots_seen
                        and serial.find(COUNTDOWN_PROMPT, latest) >= 0):
                    prompts_answered[0] = boots_seen
                    type_keys(b" ")
            for (texts, keys), state in zip(answers, answer_state):
                while True:
                    at = serial.find(texts[state[0]], state[1])
                    if at < 0:
                        break
                    state[1] = at + len(texts[state[0]])
                    state[0] += 1
                    if state[0] == len(texts):
                        state[0] = 0
                        type_keys(keys)

    reader = threading.Thread(target=read_serial, daemon=True)
    reader.start()
    timed_out = False
    stopped_script = None
    while process.poll() is None:
        if time.time() > deadline:
            timed_out = True
            break
        # A line the shell cannot run ends the script and leaves the shell
        # waiting at its prompt; nothing more would happen.
        if stopped_script is None and SCRIPT_ERROR in serial:
            stopped_script = time.time()
        if stopped_script is not None and time.time() - stopped_script > 2:
            break
        time.sleep(0.1)
    if process.poll() is None:
        process.kill()
    process.wait()
    reader.join(timeout=10)
    qmp.join(timeout=10)
    with open(os.path.join(workdir, "serial.log"), "wb") as handle:
        handle.write(bytes(serial))
    with open(os.path.join(workdir, "qmp-events.json"), "w") as handle:
        json.dump(qmp.events, handle, indent=1)
    if qmp.error:
        raise BootError(qmp.error)
    files = read_out_folder(disk)
    return BootRecord(bytes(serial), list(qmp.events), files, timed_out, process.returncode)
