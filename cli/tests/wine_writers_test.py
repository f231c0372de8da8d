#!/usr/bin/env python3
"""The Linux qvx and the Windows qvx.exe under Wine on one file, each way
round: the first writer is stopped (SIGSTOP) once it holds the writers' lock;
the second must then say the file is busy, exit 1 and change no byte; the first,
let go on, finishes its write. Run in a Wine setup (tools/test-windows).

  wine_writers_test.py QVX_EXE LINUX_QVX [FOLDER]
"""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

RECORDS = 400_000
LOCK_START = 0x7FFFFFFFFFFFFFF0


def write_file(path):
    record = bytearray(128)
    record[0:6] = b"EURUSD"
    record[12] = 5
    record[112:120] = struct.pack("<d", 1.1)
    record[120:128] = struct.pack("<d", 1.10015)
    record[72:80] = struct.pack("<d", 1.10015)
    with open(path, "wb") as out:
        out.write(bytes([0x90, 1, 0, 0]) + bytes(record) * RECORDS)


def lock_holders(path):
    """The kinds of lock (OFDLCK, POSIX, FLOCK) held on the writers' byte of the file."""
    inode = os.stat(path).st_ino
    kinds = set()
    with open("/proc/locks") as locks:
        for line in locks:
            fields = line.split()
            if len(fields) >= 8 and fields[5].endswith(":" + str(inode)) and fields[6] == str(LOCK_START):
                kinds.add(fields[1])
    return kinds


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_pair(first, second, path, first_lock, tries=20):
    """Starts `first`, stops it holding the lock, runs `second`; True when shown."""
    for _ in range(tries):
        write_file(path)
        writer = subprocess.Popen(first(path), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while writer.poll() is None and first_lock not in lock_holders(path) and time.monotonic() < deadline:
            pass
        if writer.poll() is not None:
            continue  # done before it could be caught: a slower machine next time
        os.kill(writer.pid, signal.SIGSTOP)
        try:
            if first_lock not in lock_holders(path):
                raise SystemExit(f"FAIL: the first writer holds no {first_lock} lock on the writers' byte")
            with open(path, "rb") as f:
                before = f.read()
            other = subprocess.run(second(path), capture_output=True, timeout=120)
            with open(path, "rb") as f:
                after = f.read()
        finally:
            os.kill(writer.pid, signal.SIGCONT)
        out, err = writer.communicate(timeout=120)
        failures = []
        if other.returncode != 1:
            failures.append(f"the second writer exited {other.returncode}: {other.stdout!r} {other.stderr!r}")
        if b"another program is writing" not in other.stderr:
            failures.append(f"the second writer did not say the file is busy: {other.stderr!r}")
        if after != before:
            failures.append("the second writer changed the file")
        if writer.returncode != 0:
            failures.append(f"the first writer exited {writer.returncode}: {err!r}")
        if failures:
            raise SystemExit("FAIL: " + "; ".join(failures))
        return True
    raise SystemExit(f"FAIL: the first writer was never caught holding the lock in {tries} tries")


def main():
    qvx_exe, linux_qvx = sys.argv[1], sys.argv[2]
    if not os.access(linux_qvx, os.X_OK):
        raise SystemExit(f"FAIL: no Linux qvx at {linux_qvx} (make build makes it)")
    folder = tempfile.mkdtemp(dir=sys.argv[3] if len(sys.argv) > 3 else None)
    path = os.path.join(folder, "symbols.sel")
    linux = lambda p: [linux_qvx, "set", p, "--all", "2"]
    wine = lambda p: ["wine", qvx_exe, "set", windows_path(p), "--all", "3"]
    try:
        run_pair(linux, wine, path, "OFDLCK")
        print("a Linux writer holding the lock keeps qvx.exe under Wine out")
        run_pair(wine, linux, path, "POSIX")
        print("qvx.exe under Wine holding the lock keeps a Linux writer out")
    finally:
        os.remove(path) if os.path.exists(path) else None
        os.rmdir(folder)


if __name__ == "__main__":
    main()
