"""Runs the built kavel as a user would: on a pseudo-terminal read back through the pyte
terminal emulator, or with its output to a pipe, in scratch directories."""
import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

import pyte

BINARY = None  # set by each test module from its command line

UNPRIVILEGED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def run_on_terminal(args, cwd, columns=80, rows=25, timeout=30, prefix=(), env=None):
    """Runs kavel on a pseudo-terminal of the given size. Returns (screen, status, raw bytes)."""
    screen, status, raw, _ = watch_on_terminal(args, cwd, None, columns, rows, timeout, prefix, env)
    return screen, status, raw


def watch_on_terminal(args, cwd, look_after, columns=80, rows=25, timeout=30, prefix=(), env=None):
    """Like run_on_terminal, and also reads the screen look_after seconds into the run, while
    kavel is still running and has sent nothing new for a moment. Returns (screen, status, raw
    bytes, glimpse); glimpse is (text rows, cursor column, cursor row) at that moment, with
    1-based cursor coordinates, or None when look_after is None."""
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    glimpse = None
    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            command = list(prefix) + [BINARY] + list(args)
            if env is not None:
                os.execvpe(command[0], command, env)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    raw = bytearray()
    fed = 0  # how much of raw the emulator has seen
    status = None
    while status is None:
        if time.monotonic() > started + timeout:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            raise AssertionError("kavel did not finish in time")
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            # The pseudo-terminal is still open, so kavel is still running.
            if look_after is not None and glimpse is None and \
                    time.monotonic() - started >= look_after:
                stream.feed(bytes(raw))
                fed = len(raw)
                glimpse = (list(screen.display), screen.cursor.x + 1, screen.cursor.y + 1)
            finished, code = os.waitpid(pid, os.WNOHANG)
            if finished:
                status = code
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            status = os.waitpid(pid, 0)[1]
        raw += chunk
    os.close(master)
    stream.feed(bytes(raw[fed:]))
    if look_after is not None and glimpse is None:
        raise AssertionError("kavel ended before the screen was read")
    return screen, os.waitstatus_to_exitcode(status), bytes(raw), glimpse


def run_plain(args, cwd, prefix=(), binary=None, timeout=120, preexec_fn=None):
    """Runs kavel with its output to a pipe. Returns (status, stdout and stderr bytes)."""
    done = subprocess.run(list(prefix) + [binary or BINARY] + list(args), cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=timeout, preexec_fn=preexec_fn)
    return done.returncode, done.stdout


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
