"""Runs the built kavel as a user would: on a pseudo-terminal read back through the pyte
terminal emulator, or with its output to a pipe, in scratch directories."""
import fcntl
import os
import pty
import shlex
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import sys
import time

import pyte

BINARY = None  # set by each test module from its command line
# What runs the binary when it is not for this system: "/usr/lib/wine/wine64" for kavel.exe.
EMULATOR = shlex.split(os.environ.get("KAVEL_EMULATOR", ""))
# A Windows build (the binary named on the command line ends in .exe): lines end in CR LF,
# drive letters keep their meaning, and some checks cannot hold under wine.
WINDOWS = len(sys.argv) > 1 and sys.argv[1].lower().endswith(".exe")


def skip_under_wine(test, reason):
    """Skips, visibly, the rest of a subtest whose checks cannot hold for kavel.exe under wine."""
    if WINDOWS:
        test.skipTest("under wine " + reason)

UNPRIVILEGED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def run_on_terminal(args, cwd, columns=80, rows=25, timeout=30, prefix=(), type_after=None):
    """Runs kavel on a pseudo-terminal of the given size. Returns (screen, status, raw bytes).
    type_after=(shown, keys) types the keys a second after the terminal was sent the bytes shown."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            command = list(prefix) + EMULATOR + [BINARY] + list(args)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    raw = bytearray()
    deadline = time.monotonic() + timeout
    status = None
    typing_at = None
    while time.monotonic() < deadline:
        if typing_at is not None and time.monotonic() >= typing_at:
            os.write(master, type_after[1])
            type_after = typing_at = None
        ready, _, _ = select.select([master], [], [], 0.5 if typing_at is None else 0.05)
        if not ready:
            finished, finished_status = os.waitpid(pid, os.WNOHANG)
            if finished:
                status = finished_status
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        raw += chunk
        if type_after is not None and typing_at is None and type_after[0] in raw:
            typing_at = time.monotonic() + 1
    else:
        os.kill(pid, 9)
        raise AssertionError("kavel did not finish in time")
    if status is None:
        _, status = os.waitpid(pid, 0)
    os.close(master)
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    stream.feed(bytes(raw))
    return screen, os.waitstatus_to_exitcode(status), bytes(raw)


def run_plain(args, cwd, prefix=(), binary=None, timeout=120, preexec_fn=None):
    """Runs kavel with its output to a pipe. Returns (status, stdout and stderr bytes), the
    Windows build's CR LF line ends checked and turned into LF."""
    done = subprocess.run(list(prefix) + EMULATOR + [binary or BINARY] + list(args), cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=timeout, preexec_fn=preexec_fn)
    return done.returncode, lf_lines(done.stdout) if WINDOWS else done.stdout


def lf_lines(output):
    """Windows output with every line ending in exactly one CR LF, as LF lines."""
    lines = output.split(b"\n")
    if not all(line.endswith(b"\r") and not line.endswith(b"\r\r") for line in lines[:-1]):
        raise AssertionError("lines must end in CR LF: %r" % output[-200:])
    return output.replace(b"\r\n", b"\n")


def row_text(screen, row, first=1, last=None):
    """The characters of a 1-based screen row from column first to last."""
    line = screen.buffer[row - 1]
    last = last or screen.columns
    return "".join(line[x - 1].data for x in range(first, last + 1))


def message_rows(screen, first=9, last=16):
    """The rows of the message area, trailing blanks removed."""
    return [row_text(screen, row, 10, 70).rstrip() for row in range(first, last + 1)]


class Scratch:
    """A scratch directory that nobody may also use, removed afterwards."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kavel-test-")
        os.chmod(self.path, 0o777)

    def write(self, name, data, mode=None):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode())
        if mode is not None:
            os.chmod(full, mode)
        return full

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as data:
            return data.read()

    def exists(self, name):
        return os.path.lexists(os.path.join(self.path, name))

    def join(self, *names):
        return os.path.join(self.path, *names)

    def listing(self, folder):
        return sorted(os.listdir(os.path.join(self.path, folder)))

    def open_to_nobody(self):
        """Lets the unprivileged user work in every folder of the scratch tree."""
        for folder, dirs, _ in os.walk(self.path):
            os.chmod(folder, 0o777)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def binary_for_nobody(scratch):
    """A copy of kavel the unprivileged user can run wherever the build tree lives."""
    copy = scratch.join("kavel-bin")
    shutil.copy(BINARY, copy)
    os.chmod(copy, 0o755)
    return copy
