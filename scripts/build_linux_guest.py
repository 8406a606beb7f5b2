#!/usr/bin/env python3
"""Builds the Linux guest that the firmware tests boot from the EDK II shell:
Debian's kernel with its EFI stub, and a small initramfs holding busybox,
efibootmgr with the libraries it needs, the kernel modules for efivarfs,
the SATA disk and the FAT file system, and an /init that sets all of it up.

    scripts/build_linux_guest.py [--out DIR]

Packages come from Debian's archive through `apt-get download` and are
unpacked with `dpkg -x`, never installed; the downloads are kept in
DIR/debs, so a second run downloads nothing. Writes DIR/vmlinuz,
DIR/initrd.img and DIR/versions.txt (the packages used) and prints them.
A new package version or a change to this builder makes it build anew.
Runs `apt-get update` once when the kernel package is not known yet.

What /init does is documented in tests/firmware/linux_machine.py, which
talks to it.
"""

import argparse
import fcntl
import glob
import gzip
import hashlib
import io
import os
import shutil
import stat
import struct
import subprocess
import sys

# The kernel's meta package names the real one, linux-image-6.1.0-NN-amd64.
KERNEL_META = "linux-image-amd64"
USER_PACKAGES = ("busybox-static", "efibootmgr", "libefivar1", "libefiboot1")

# Modules /init loads, each after what its modinfo `depends=` names. The
# package has no modules.dep and the guest no modprobe that could use one.
# crc-t10dif and crc64-rocksoft look their checksum up by crypto name when
# they load, so the generic implementations come first; the accelerated
# ones need CPU features that QEMU's TCG CPU lacks.
WANTED_MODULES = (
    "crct10dif_generic", "crc64_rocksoft_generic",
    "efivarfs",
    "ahci", "sd_mod",
    "vfat", "nls_cp437", "nls_ascii",
)

# Guest files from the host: only the C library and its loader, which
# Debian 12 always has; ldd finds them for efibootmgr.
GUEST_LIBRARY_DIR = "/lib/x86_64-linux-gnu"

INIT_SCRIPT = r"""#!/bin/busybox sh
/bin/busybox mkdir -p /sbin /usr/bin /usr/sbin /proc /sys /dev /esp /tmp
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null
# Only emergencies on the console: kernel lines would cut into the output.
echo 1 > /proc/sys/kernel/printk
while read -r module; do
    insmod "/modules/$module.ko" || echo "@@@GUEST-ERROR insmod $module"
done < /modules/order
mount -t efivarfs efivarfs /sys/firmware/efi/efivars || echo "@@@GUEST-ERROR efivarfs"
# Disks appear a moment after ahci has loaded. The disk is the one whose
# first partition holds pokenv.efi; its name may change between boots.
DISK=
tries=0
while [ -z "$DISK" ] && [ $tries -lt 100 ]; do
    for part in /dev/sd?1; do
        [ -b "$part" ] || continue
        if mount -t vfat -o ro "$part" /esp 2>/dev/null; then
            if [ -f /esp/pokenv.efi ]; then DISK=${part%1}; break; fi
            umount /esp
        fi
    done
    [ -n "$DISK" ] || { sleep 0.1; tries=$((tries + 1)); }
done
[ -n "$DISK" ] || echo "@@@GUEST-ERROR no disk with pokenv.efi"
export DISK
# The harness reads what commands print; its own typing is not echoed.
stty -echo 2>/dev/null
# Commands arrive one per line as "@@@CMD <number> <base64 of the text>",
# so that quotes, newlines and markers in them need no escaping.
echo "@@@GUEST-READY disk=$DISK"
while :; do
    read -r tag number text || continue
    [ "$tag" = "@@@CMD" ] || continue
    echo "$text" | base64 -d > /tmp/command.sh
    echo "@@@BEGIN $number"
    (cd / && sh /tmp/command.sh) < /dev/null 2>&1
    echo "@@@END $number $?"
done
"""


class BuildError(Exception):
    pass


def run(args, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        raise BuildError("%s failed:\n%s" % (" ".join(args), result.stdout.decode(errors="replace")))
    return result.stdout.decode()


def apt_get_update():
    command = ["apt-get", "update", "-qq"]
    if os.geteuid() != 0:
        command = ["sudo"] + command
    run(command)


def kernel_package():
    """The real kernel package the meta package depends on now."""
    for attempt in (1, 2):
        result = subprocess.run(["apt-cache", "depends", KERNEL_META],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        for line in result.stdout.decode().splitlines():
            words = line.split()
            if len(words) == 2 and words[0] == "Depends:" and words[1].startswith("linux-image-"):
                return words[1]
        if attempt == 1:
            apt_get_update()
    raise BuildError("apt-cache names no kernel for " + KERNEL_META)


def candidate_versions(packages):
    """package -> the version apt-get would download now."""
    versions = {}
    package = None
    for line in run(["apt-cache", "policy"] + list(packages)).splitlines():
        if line and not line[0].isspace() and line.endswith(":"):
            package = line[:-1]
        words = line.split()
        if package and len(words) == 2 and words[0] == "Candidate:" and words[1] != "(none)":
            versions[package] = words[1]
    for package in packages:
        if package not in versions:
            raise BuildError("no candidate version of " + package)
    return versions


def download(packages, debs, fetch=True):
    """The .deb of each package at its candidate version, downloaded only
    when missing from `debs`. Returns package -> (version, path)."""
    os.makedirs(debs, exist_ok=True)
    found = {}
    missing = []
    for package, version in candidate_versions(packages).items():
        # apt-get download names the file with the epoch's colon escaped.
        pattern = "%s_%s_*.deb" % (package, version.replace(":", "%3a"))
        paths = glob.glob(os.path.join(glob.escape(debs), pattern))
        if paths:
            found[package] = (version, paths[0])
        else:
            missing.append((package, version))
    if missing and not fetch:
        raise BuildError("apt-get download left no .deb for " + ", ".join(p for p, _ in missing))
    if missing:
        # apt-get download writes into the current folder; as root it warns
        # that the _apt user cannot, and downloads anyway.
        run(["apt-get", "download", "-qq"] + ["%s=%s" % item for item in missing], cwd=debs)
        return download(packages, debs, fetch=False)
    return found


def modinfo(path):
    """The key=value strings of a module's .modinfo section, by key."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise BuildError("not a 64-bit ELF module: " + path)
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def section(index):
        # sh_name, sh_offset and sh_size of a section header.
        base = shoff + index * shentsize
        name, = struct.unpack_from("<I", data, base)
        offset, size = struct.unpack_from("<QQ", data, base + 0x18)
        return name, offset, size

    _, names_offset, _ = section(shstrndx)
    for index in range(shnum):
        name, offset, size = section(index)
        end = data.index(b"\0", names_offset + name)
        if data[names_offset + name:end] == b".modinfo":
            info = {}
            for entry in data[offset:offset + size].split(b"\0"):
                key, _, value = entry.decode().partition("=")
                if key:
                    info.setdefault(key, []).append(value)
            return info
    raise BuildError("no .modinfo section in " + path)


def module_name(text):
    # The kernel treats '-' and '_' in module names alike.
    return text.replace("-", "_")


def module_load_order(modules_root, wanted):
    """Paths of `wanted` and everything they depend on, dependencies first."""
    paths = {}
    for folder, _, names in os.walk(modules_root):
        for name in names:
            if name.endswith(".ko"):
                paths[module_name(name[:-3])] = os.path.join(folder, name)
    order = []
    visiting = set()

    def visit(name):
        name = module_name(name)
        if name in order:
            return
        if name in visiting:
            raise BuildError("modules depend on each other in a cycle at " + name)
        if name not in paths:
            raise BuildError("no module %s in %s" % (name, modules_root))
        visiting.add(name)
        info = modinfo(paths[name])
        for depends in info.get("depends", []):
            for dependency in filter(None, depends.split(",")):
                visit(dependency)
        # A soft "pre:" dependency that names a module is loaded first as
        # well; one naming a crypto algorithm is covered by WANTED_MODULES.
        for softdep in info.get("softdep", []):
            words = softdep.split()
            if words[:1] == ["pre:"]:
                for word in words[1:]:
                    if module_name(word) in paths:
                        visit(word)
        visiting.discard(name)
        order.append(name)

    for name in wanted:
        visit(name)
    return [(name, paths[name]) for name in order]


def shared_libraries(program, library_dirs):
    """(path in the guest, path on the host) of each library that ldd
    lists for `program`, taken from `library_dirs` first, then the host."""
    env = dict(os.environ, LD_LIBRARY_PATH=":".join(library_dirs))
    output = run(["ldd", program], env=env)
    libraries = []
    for line in output.splitlines():
        words = line.split()
        if "=>" in words:
            at = words.index("=>")
            if words[at + 1] == "not":
                raise BuildError("ldd finds no %s for %s" % (words[0], program))
            libraries.append((os.path.join(GUEST_LIBRARY_DIR, words[0]), words[at + 1]))
        elif words and words[0].startswith("/"):
            # The loader, at the path the program names.
            libraries.append((words[0], words[0]))
    return libraries


class Cpio:
    """An archive in the "newc" format the kernel unpacks, written here so
    that device nodes and root ownership need no privileges."""

    def __init__(self):
        self.out = io.BytesIO()
        self.inode = 0
        self.dirs = set()

    def _entry(self, name, mode, data=b"", rdev=(0, 0)):
        self.inode += 1
        encoded = name.encode() + b"\0"
        fields = (self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
                  len(encoded), 0)
        self.out.write(b"070701" + b"".join(b"%08X" % field for field in fields))
        self.out.write(encoded)
        self._pad()
        self.out.write(data)
        self._pad()

    def _pad(self):
        self.out.write(b"\0" * (-self.out.tell() % 4))

    def directory(self, name):
        if not name:
            return
        parent = os.path.dirname(name)
        if parent and parent not in self.dirs:
            self.directory(parent)
        if name not in self.dirs:
            self.dirs.add(name)
            self._entry(name, stat.S_IFDIR | 0o755)

    def file(self, name, data, mode=0o644):
        self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFREG | mode, data)

    def symlink(self, name, target):
        self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFLNK | 0o777, target.encode())

    def char_device(self, name, major, minor):
        self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFCHR | 0o600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return self.out.getvalue()


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def build(out):
    """Makes out/vmlinuz and out/initrd.img unless they are there already
    for the packages Debian offers now; returns their paths and the text
    of out/versions.txt."""
    os.makedirs(out, exist_ok=True)
    # Suites running in parallel may ask at once; one builds, the others wait.
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return _build_locked(out)


def _build_locked(out):
    kernel = kernel_package()
    packages = download((kernel,) + USER_PACKAGES, os.path.join(out, "debs"))
    versions = "".join("%s %s\n" % (package, packages[package][0]) for package in sorted(packages))
    vmlinuz = os.path.join(out, "vmlinuz")
    initrd = os.path.join(out, "initrd.img")
    versions_file = os.path.join(out, "versions.txt")
    # What was built from: the packages and this very builder.
    stamp_file = os.path.join(out, "stamp")
    stamp = versions + hashlib.sha256(read(os.path.abspath(__file__))).hexdigest() + "\n"
    if (os.path.exists(vmlinuz) and os.path.exists(initrd) and os.path.exists(stamp_file)
            and read(stamp_file).decode() == stamp):
        return vmlinuz, initrd, versions

    tree = os.path.join(out, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    for package in packages:
        run(["dpkg", "-x", packages[package][1], tree])
    release = kernel[len("linux-image-"):]
    modules_root = os.path.join(tree, "lib", "modules", release)

    archive = Cpio()
    archive.char_device("dev/console", 5, 1)
    archive.file("init", INIT_SCRIPT.encode(), 0o755)
    archive.file("bin/busybox", read(os.path.join(tree, "bin", "busybox")), 0o755)
    efibootmgr = os.path.join(tree, "bin", "efibootmgr")
    archive.file("bin/efibootmgr", read(efibootmgr), 0o755)
    library_dirs = [os.path.join(tree, "usr", "lib", "x86_64-linux-gnu"),
                    os.path.join(tree, "lib", "x86_64-linux-gnu")]
    for guest_path, host_path in shared_libraries(efibootmgr, library_dirs):
        archive.file(guest_path.lstrip("/"), read(host_path), 0o755)
    order = module_load_order(modules_root, WANTED_MODULES)
    for name, path in order:
        archive.file("modules/%s.ko" % name, read(path))
    archive.file("modules/order", "".join(name + "\n" for name, _ in order).encode())

    with open(initrd + ".new", "wb") as handle:
        handle.write(gzip.compress(archive.finish(), mtime=0))
    shutil.copyfile(os.path.join(tree, "boot", "vmlinuz-" + release), vmlinuz + ".new")
    os.replace(initrd + ".new", initrd)
    os.replace(vmlinuz + ".new", vmlinuz)
    with open(versions_file, "w") as handle:
        handle.write(versions)
    with open(stamp_file, "w") as handle:
        handle.write(stamp)
    shutil.rmtree(tree)
    return vmlinuz, initrd, versions


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(root, "build", "linux-guest"),
                        help="folder for the downloads and the result (default: build/linux-guest)")
    options = parser.parse_args()
    try:
        vmlinuz, initrd, versions = build(os.path.abspath(options.out))
    except BuildError as error:
        print("build_linux_guest: %s" % error, file=sys.stderr)
        return 1
    sys.stdout.write(versions)
    print("%s (%d bytes), %s (%d bytes)" % (vmlinuz, os.path.getsize(vmlinuz),
                                            initrd, os.path.getsize(initrd)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
