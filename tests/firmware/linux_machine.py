"""A virtual UEFI machine that boots a Linux guest from the same disk as
pokenv.efi, so that a test can make boot entries from Linux and watch the
boots that follow.

    guest = linux_machine.build_guest(cache)     # kernel + initramfs, cached
    with linux_machine.LinuxMachine(work, efi, guest, files={...}) as machine:
        machine.wait_for_linux()                 # the first boot reaches Linux
        result = machine.run("efibootmgr -v")    # result.status, result.output
        machine.reboot()                         # `reboot -f`, then Linux again
        machine.boot_text(1)                     # serial text of the second boot
        machine.read_variable(name, guid)        # attribute word + data, or None
        machine.power_off()
    linux_machine.read_esp_file(machine.disk, name)  # after power-off

The machine: QEMU (q35, 512 MiB, TCG) with OVMF and a fresh copy of its
variable store, one GPT disk whose EFI system partition (FAT) holds
pokenv.efi, vmlinuz, initrd.img, startup.nsh and the caller's `files`. A
QMP socket reports every reset. The EDK II shell runs startup.nsh: `fs0:`,
the caller's `shell_lines`, then `vmlinuz initrd=\\initrd.img
console=ttyS0`. The harness skips the shell's countdown at every boot.

The guest's /init (scripts/build_linux_guest.py) loads the modules, mounts
efivarfs at /sys/firmware/efi/efivars and the system partition read-only at
/esp, sets DISK to the disk holding it (for example /dev/sda; the name may
change between boots) and prints "@@@GUEST-READY disk=DISK". It then runs
commands sent over the serial console, each in a fresh `sh` with DISK set,
its standard input empty and standard error joined to its output.

A boot is the serial text from one power-on or reset to the next; boot 0
starts at power-on. boot_text(n) gives it, so a test can see in what order
the firmware started things. A command's output comes with LF line ends.
`shell_lines` run at every boot that reaches the shell; to act in one boot
only, keep a stage in a non-volatile shell variable and `goto` on it.

Anything that keeps the machine from where the test needs it (a timeout,
the guest's set-up failing, QEMU ending) raises GuestError with the end of
the console. The work folder keeps serial.log and qmp-events.json.

Nothing here uses the shell-only harness (uefi_machine.py) except the OVMF
file names; starting QEMU is repeated here in a few lines because this
machine stays up while the test talks to it.
"""

import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import uuid
import zlib

from uefi_machine import OVMF_CODE, OVMF_VARS

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import build_linux_guest  # noqa: E402

GLOBAL_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
EFIVARS = "/sys/firmware/efi/efivars"

COUNTDOWN_PROMPT = b"seconds to skip"
SHELL_BANNER = b"UEFI Interactive Shell v"
GUEST_READY = re.compile(rb"@@@GUEST-READY disk=(\S*)\r?\n")
GUEST_ERROR = re.compile(rb"@@@GUEST-ERROR [^\r\n]*")
LINUX_DID_NOT_START = b"@@@LINUX-DID-NOT-START"

ESP_TYPE = uuid.UUID("C12A7328-F81F-11D2-BA4B-00A0C93EC93B")
# Fixed identifiers keep the disk, and the device paths made from it, the
# same from run to run.
DISK_GUID = uuid.UUID("5A5A0008-0000-4000-8000-00000000D15C")
ESP_GUID = uuid.UUID("5A5A0008-0000-4000-8000-0000000000E5")
SECTOR = 512
ESP_START = 2048  # sectors: 1 MiB, where partitioning tools put the first one
ESP_SECTORS = 65536  # 32 MiB: the kernel and initramfs take about 11 MiB
# The canonical line buffer holds 4095 characters.
MAX_COMMAND_LINE = 4000

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


class GuestError(Exception):
    """The machine did not get where the test needed it, or broke down."""


class Guest:
    def __init__(self, vmlinuz, initrd, versions):
        self.vmlinuz = vmlinuz
        self.initrd = initrd
        self.versions = versions  # text: "package version" lines


class Result:
    def __init__(self, status, output):
        self.status = status  # the command's exit status
        self.output = output  # str, LF line ends

    def __repr__(self):
        return "Result(%d, %r)" % (self.status, self.output)


def build_guest(cache):
    """The kernel and initramfs, built into `cache` once and then reused."""
    try:
        return Guest(*build_linux_guest.build(cache))
    except build_linux_guest.BuildError as error:
        raise GuestError("the Linux guest cannot be built: %s" % error)


def startup_script(shell_lines):
    lines = ["fs0:"] + list(shell_lines) + [
        "vmlinuz initrd=\\initrd.img console=ttyS0",
        # Only reached when the kernel did not start: end the run at once.
        "echo " + LINUX_DID_NOT_START.decode(),
        "reset -s",
    ]
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def _run_tool(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=MTOOLS_ENV)
    if result.returncode != 0:
        raise GuestError("%s failed: %s" % (" ".join(args), result.stdout.decode(errors="replace")))
    return result


def _gpt_header(current, backup, entries_lba, last_usable, entries_crc):
    fields = [b"EFI PART", 0x00010000, 92, 0, 0, current, backup, 34, last_usable,
              DISK_GUID.bytes_le, entries_lba, 128, 128, entries_crc]
    layout = "<8sIIIIQQQQ16sQIII"
    crc = zlib.crc32(struct.pack(layout, *fields))
    fields[3] = crc
    return struct.pack(layout, *fields).ljust(SECTOR, b"\0")


def make_disk(path, files):
    """A GPT disk whose only partition, an EFI system partition, is a FAT
    file system holding `files` (name -> bytes; '\\' or '/' between
    folders)."""
    esp = path + ".esp"
    if os.path.exists(esp):
        os.remove(esp)
    _run_tool(["mkfs.fat", "-C", esp, str(ESP_SECTORS * SECTOR // 1024)])
    staging = path + ".files"
    shutil.rmtree(staging, ignore_errors=True)
    for name, data in files.items():
        name = name.replace("\\", "/")
        local = os.path.join(staging, name)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as handle:
            handle.write(data)
        folder = os.path.dirname(name)
        if folder:
            _run_tool(["mmd", "-D", "s", "-i", esp, "::/" + folder])
        _run_tool(["mcopy", "-o", "-i", esp, local, "::/" + name])
    shutil.rmtree(staging)

    total = ESP_START + ESP_SECTORS + 2048
    last = total - 1
    entry = struct.pack("<16s16sQQQ72s", ESP_TYPE.bytes_le, ESP_GUID.bytes_le, ESP_START,
                        ESP_START + ESP_SECTORS - 1, 0, "EFI system".encode("utf-16-le"))
    entries = entry.ljust(128 * 128, b"\0")
    entries_crc = zlib.crc32(entries)
    mbr = bytearray(SECTOR)
    # One protective partition of type 0xEE over the whole disk.
    mbr[446:462] = struct.pack("<B3sB3sII", 0, b"\x00\x02\x00", 0xEE, b"\xff\xff\xff", 1,
                               min(total - 1, 0xFFFFFFFF))
    mbr[510:512] = b"\x55\xaa"
    with open(path, "wb") as disk:
        disk.write(bytes(mbr))
        disk.write(_gpt_header(1, last, 2, last - 33, entries_crc))
        disk.write(entries)
        disk.seek(ESP_START * SECTOR)
        with open(esp, "rb") as handle:
            shutil.copyfileobj(handle, disk)
        disk.seek((last - 32) * SECTOR)
        disk.write(entries)
        disk.write(_gpt_header(last, 1, last - 32, last - 33, entries_crc))
    os.remove(esp)


def read_esp_file(disk, name):
    """A file from the system partition of a disk that make_disk made, or
    None when it is not there."""
    local = disk + ".read"
    if os.path.exists(local):
        os.remove(local)
    result = subprocess.run(["mcopy", "-n", "-i", "%s@@%d" % (disk, ESP_START * SECTOR),
                             "::/" + name.replace("\\", "/"), local],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=MTOOLS_ENV)
    if result.returncode != 0:
        return None
    with open(local, "rb") as handle:
        data = handle.read()
    os.remove(local)
    return data


class LinuxMachine:
    def __init__(self, workdir, efi_image, guest, files=None, shell_lines=(), timeout=600):
        """Sets up the disk and the variable store in `workdir` and powers
        the machine on. `timeout` bounds the whole run in seconds."""
        os.makedirs(workdir, exist_ok=True)
        self.workdir = workdir
        self.disk = os.path.join(workdir, "disk.img")
        self.deadline = time.time() + timeout
        variables = os.path.join(workdir, "vars.fd")
        shutil.copyfile(OVMF_VARS, variables)
        contents = {"startup.nsh": startup_script(shell_lines)}
        for name, path in (("pokenv.efi", efi_image), ("vmlinuz", guest.vmlinuz),
                           ("initrd.img", guest.initrd)):
            with open(path, "rb") as handle:
                contents[name] = handle.read()
        contents.update(files or {})
        make_disk(self.disk, contents)

        self.serial = bytearray()
        self.events = []
        self.reset_offsets = []  # serial length when each reset was reported
        self.disks = []  # DISK of each time Linux came up
        self._seen = 0  # serial up to here was looked at by a wait
        self._commands = 0
        self._changed = threading.Condition()
        qmp_path = os.path.join(workdir, "qmp.sock")
        if os.path.exists(qmp_path):
            os.remove(qmp_path)
        self.process = subprocess.Popen([
            "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "512",
            "-nographic", "-net", "none", "-serial", "mon:stdio",
            "-drive", "if=pflash,format=raw,readonly=on,file=" + OVMF_CODE,
            "-drive", "if=pflash,format=raw,file=" + variables,
            "-drive", "format=raw,file=" + self.disk,
            "-qmp", "unix:%s,server=on,wait=on" % qmp_path,
        ], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._threads = [threading.Thread(target=self._read_serial, daemon=True),
                         threading.Thread(target=self._read_qmp, args=(qmp_path,), daemon=True)]
        for thread in self._threads:
            thread.start()

    # -- what the test calls ------------------------------------------------

    def wait_for_linux(self):
        """Waits until Linux is up the next time, after whatever the
        firmware runs before it; returns the number of that boot."""
        found = self._wait_for(GUEST_READY, "Linux to come up")
        errors = GUEST_ERROR.findall(self.serial, 0, found.start())
        if errors:
            raise GuestError("the guest's set-up failed: " + b"; ".join(errors).decode())
        self.disks.append(found.group(1).decode())
        return self.boot_count() - 1

    def run(self, command):
        """Runs a shell command (any text, several lines allowed) in Linux
        and returns its Result."""
        self._commands += 1
        number = self._commands
        self._send_command(number, command)
        end = self._wait_for(re.compile(rb"@@@END %d (\d+)\r?\n" % number),
                             "the command %r to end" % command)
        begin = re.compile(rb"@@@BEGIN %d\r?\n" % number).search(self.serial, 0, end.start())
        output = self.serial[begin.end():end.start()] if begin else b""
        return Result(int(end.group(1)), output.replace(b"\r\n", b"\n").decode(errors="replace"))

    def reboot(self):
        """`reboot -f` in Linux: waits for the reset and for Linux to come
        up again; returns the number of the boot that brought it up."""
        resets = len(self.reset_offsets)
        self._commands += 1
        self._send_command(self._commands, "reboot -f")
        self._wait(lambda: len(self.reset_offsets) > resets, "the reset after reboot -f")
        self._seen = self.reset_offsets[resets]
        return self.wait_for_linux()

    def power_off(self):
        """`poweroff -f` in Linux; waits until QEMU has ended."""
        self._commands += 1
        self._send_command(self._commands, "poweroff -f")
        self._wait(lambda: self.process.poll() is not None, "the machine to power off")

    def read_variable(self, name, guid):
        """A variable as efivarfs shows it, the attribute word (4 bytes,
        little-endian) followed by the data, or None when there is none."""
        result = self.run("od -An -tx1 -v '%s/%s-%s'" % (EFIVARS, name, guid.lower()))
        if result.status != 0:
            return None
        return bytes.fromhex(result.output)

    def write_variable(self, name, guid, data, attributes=0x7):
        """Creates or rewrites a variable through efivarfs (attributes
        NV+BS+RT by default). The escaped bytes must fit on one terminal
        line: up to about 700 bytes."""
        content = struct.pack("<I", attributes) + data
        escaped = "".join("\\%03o" % byte for byte in content)
        return self.run("printf '%s' > '%s/%s-%s'" % (escaped, EFIVARS, name, guid.lower()))

    def boot_count(self):
        return len(self.reset_offsets) + 1

    def boot_text(self, number):
        """The serial text of boot `number` (bytes, as the console showed
        it), up to the next reset or up to now."""
        starts = [0] + self.reset_offsets
        end = starts[number + 1] if number + 1 < len(starts) else len(self.serial)
        return bytes(self.serial[starts[number]:end])

    def resets(self):
        return len(self.reset_offsets)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for thread in self._threads:
            thread.join(timeout=10)
        with open(os.path.join(self.workdir, "serial.log"), "wb") as handle:
            handle.write(bytes(self.serial))
        with open(os.path.join(self.workdir, "qmp-events.json"), "w") as handle:
            json.dump(self.events, handle, indent=1)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    # -- the machinery --------------------------------------------------

    def _send_command(self, number, command):
        line = b"@@@CMD %d %s\n" % (number, base64.b64encode(command.encode()))
        if len(line) > MAX_COMMAND_LINE:
            raise GuestError("a command of %d bytes does not fit on one terminal line"
                             % len(command))
        self._type(line)

    def _type(self, data):
        try:
            self.process.stdin.write(data)
            self.process.stdin.flush()
        except OSError:
            pass

    def _wait(self, condition, what):
        with self._changed:
            while not condition():
                if self.process.poll() is not None and not condition():
                    raise GuestError("the machine stopped while waiting for %s%s"
                                     % (what, self._tail()))
                remaining = self.deadline - time.time()
                if remaining <= 0:
                    raise GuestError("timed out waiting for %s%s" % (what, self._tail()))
                if LINUX_DID_NOT_START in self.serial:
                    raise GuestError("the shell could not start Linux" + self._tail())
                self._changed.wait(min(remaining, 0.5))

    def _wait_for(self, pattern, what):
        """Waits until `pattern` shows in the serial text not yet looked
        at; returns the match and marks the text up to it as seen."""
        found = []

        def appeared():
            match = pattern.search(self.serial, self._seen)
            if match:
                found.append(match)
            return bool(match)

        self._wait(appeared, what)
        self._seen = found[0].end()
        return found[0]

    def _tail(self):
        return "; the console ended with:\n" + bytes(self.serial[-1500:]).decode(errors="replace")

    def _read_serial(self):
        answered = 0  # shell starts whose countdown got its key
        while True:
            chunk = self.process.stdout.read1(65536)
            with self._changed:
                if chunk:
                    self.serial.extend(chunk)
                    # One key per shell start skips its five-second wait;
                    # the prompt repeats every second.
                    starts = self.serial.count(SHELL_BANNER)
                    if (answered < starts and self.serial.find(
                            COUNTDOWN_PROMPT, self.serial.rfind(SHELL_BANNER)) >= 0):
                        answered = starts
                        self._type(b" ")
                self._changed.notify_all()
            if not chunk:
                return

    def _read_qmp(self, path):
        sock = None
        while sock is None and time.time() < self.deadline and self.process.poll() is None:
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(path)
            except OSError:
                sock.close()
                sock = None
                time.sleep(0.05)
        if sock is None:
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
                    with self._changed:
                        self.events.append(message)
                        if message["event"] == "RESET":
                            self.reset_offsets.append(len(self.serial))
                        self._changed.notify_all()
        except OSError:
            pass
        finally:
            sock.close()
