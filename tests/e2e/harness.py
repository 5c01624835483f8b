"""Runs the built kavel as a user would: on a pseudo-terminal read back through the pyte
terminal emulator, or with its output to a pipe, in scratch directories; Board is the board
every suite builds its cases on."""
import atexit
import collections
import ctypes
import fcntl
import grp
import os
import pwd
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import pyte

BINARY = None  # set by each test module from its command line
# What runs the binary when it is not for this system: "/usr/lib/wine/wine64" for kavel.exe,
# "/usr/bin/qemu-aarch64 -L /usr/aarch64-linux-gnu" for an arm64 build.
EMULATOR = shlex.split(os.environ.get("KAVEL_EMULATOR", ""))
# A Windows build (the binary named on the command line ends in .exe): lines end in CR LF,
# drive letters keep their meaning, and some checks cannot hold under wine.
WINDOWS = len(sys.argv) > 1 and sys.argv[1].lower().endswith(".exe")


def skip_under_wine(test, reason):
    """Skips, visibly, the rest of a subtest whose checks cannot hold for kavel.exe under wine."""
    if WINDOWS:
        test.skipTest("under wine " + reason)


def command(args, binary=None):
    """The command line that starts kavel (or a copy of it) with args, through the emulator when
    there is one. Every test starts the program so."""
    return EMULATOR + [binary or BINARY] + list(args)


def not_under_emulator(reason):
    """Skips, visibly, a test or class whose checks would see the emulator's process instead of
    kavel's: its system calls, its address space."""
    name = os.path.basename(EMULATOR[0]) if EMULATOR else ""
    return unittest.skipIf(bool(EMULATOR), "under %s %s" % (name, reason))


# The unprivileged user and group that run kavel, or an attacker, where root must not.
NOBODY_IDS = (pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)


def run_on_terminal(args, cwd, columns=80, rows=25, timeout=30, prefix=(), env=None,
                    type_after=None):
    """Runs kavel on a pseudo-terminal of the given size. Returns (screen, status, raw bytes).
    type_after=(shown, keys) types the keys a second after the terminal was sent the bytes shown."""
    interrupt = None if type_after is None else (type_after[0].decode(), type_after[1], 1.0)
    screen, status, raw, _, _ = drive_terminal(args, cwd, None, interrupt, columns, rows, timeout,
                                               prefix, env)
    return screen, status, raw


def watch_on_terminal(args, cwd, look_after, columns=80, rows=25, timeout=30, prefix=(), env=None):
    """Like run_on_terminal, and also reads the screen look_after seconds into the run, while
    kavel is still running and has sent nothing new for a moment. Returns (screen, status, raw
    bytes, glimpse); glimpse is (text rows, cursor column, cursor row) at that moment, with
    1-based cursor coordinates."""
    screen, status, raw, glimpse, _ = drive_terminal(args, cwd, look_after, None, columns, rows,
                                                     timeout, prefix, env)
    if glimpse is None:
        raise AssertionError("kavel ended before the screen was read")
    return screen, status, raw, glimpse


def drive_terminal(args, cwd, look_after, interrupt, columns, rows, timeout, prefix=(), env=None):
    """Runs kavel on a pseudo-terminal, read through pyte as it comes. look_after: seconds into
    the run at which to take a glimpse of the screen (see watch_on_terminal), or None.
    interrupt: (shown, action, delay) makes the action delay seconds after the screen first shows
    the text shown; the action is a signal number sent to the process or bytes typed on the
    terminal (b"\\x03" is Ctrl-C). Returns (screen, status, raw bytes, glimpse, whether the
    interruption was made)."""
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    glimpse = None
    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            default_interruptions()
            line = list(prefix) + command(args)
            if env is not None:
                os.execvpe(line[0], line, env)
            os.execvp(line[0], line)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    raw = bytearray()
    status = None
    fire_at = None
    interrupted = False
    while status is None:
        now = time.monotonic()
        if now > started + timeout:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            os.close(master)
            raise AssertionError("kavel did not finish in time")
        if fire_at is not None and not interrupted and now >= fire_at:
            action = interrupt[1]
            if isinstance(action, bytes):
                os.write(master, action)
            else:
                os.kill(pid, action)
            interrupted = True
        wait = 0.1 if fire_at is None or interrupted else max(0.0, min(0.1, fire_at - now))
        ready, _, _ = select.select([master], [], [], wait)
        if not ready:
            # The pseudo-terminal is still open, so kavel is still running.
            if look_after is not None and glimpse is None and \
                    time.monotonic() - started >= look_after:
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
        stream.feed(chunk)
        if interrupt is not None and fire_at is None and interrupt[0] in "\n".join(screen.display):
            fire_at = time.monotonic() + interrupt[2]
    os.close(master)
    return screen, os.waitstatus_to_exitcode(status), bytes(raw), glimpse, interrupted


def run_plain(args, cwd, prefix=(), binary=None, timeout=120, preexec_fn=None):
    """Runs kavel with its output to a pipe. Returns (status, stdout bytes), the Windows build's
    CR LF line ends checked and turned into LF."""
    status, out, _ = run_plain_with_errors(args, cwd, prefix, binary, timeout, preexec_fn)
    return status, out


def run_plain_with_errors(args, cwd, prefix=(), binary=None, timeout=120, preexec_fn=None,
                          env=None):
    """Runs kavel with its output and its errors to two pipes. Returns (status, stdout bytes,
    stderr bytes), the Windows build's CR LF line ends checked and turned into LF."""
    done = subprocess.run(list(prefix) + command(args, binary), cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=timeout, preexec_fn=preexec_fn,
                          env=env)
    if WINDOWS:
        return done.returncode, lf_lines(done.stdout), lf_lines(done.stderr)
    return done.returncode, done.stdout, done.stderr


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
    """A scratch directory that nobody may read and search, removed afterwards; in the given
    folder, or in the usual one for temporary files. Only root may write it, so that root's runs
    work there; open_to_nobody lets nobody write it too."""

    def __init__(self, folder=None):
        self.path = tempfile.mkdtemp(prefix="kavel-test-", dir=folder)
        os.chmod(self.path, 0o755)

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


_copy_for_everyone = None


def binary_for_everyone():
    """A copy of kavel that every user may run, outside every board (a board's listings stay
    its own), made once and removed when the tests end."""
    global _copy_for_everyone
    if _copy_for_everyone is None:
        folder = tempfile.mkdtemp(prefix="kavel-bin-")
        os.chmod(folder, 0o755)
        atexit.register(shutil.rmtree, folder, True)
        copy = os.path.join(folder, os.path.basename(BINARY))
        shutil.copy(BINARY, copy)
        os.chmod(copy, 0o755)
        _copy_for_everyone = copy
    return _copy_for_everyone


def as_user(ids):
    """The start of a command line that runs as the user and group ids, with no other group."""
    return ["setpriv", "--reuid=%d" % ids[0], "--regid=%d" % ids[1], "--clear-groups"]


class Board(Scratch):
    """A board in a scratch folder: the lists' folder where kavel runs and keeps its positions
    (NEWS.CFG, NEWS.POS), the source folder of the bulletins and the destination of the set,
    each named from the top of the scratch folder. It makes the folders, bulletins, old sets,
    configurations and positions, with owners and modes where a case needs them; reads back
    the set in place, the position and the temporaries; and runs kavel, through the emulator
    when there is one, as whoever runs the tests or as another user. Given a test, it is
    removed when the test ends, and so is every process it started."""

    def __init__(self, test=None, lists="", source="BULLS", destination="OUT/BLT1", folder=None):
        super().__init__(folder)
        self.lists, self.source = lists, source
        self.destination, self.base = os.path.split(destination)
        self.current = self.join(lists)
        self.processes = []
        os.makedirs(self.join(source), exist_ok=True)
        self.write(os.path.join(self.destination, ".keep"), "")
        if test is not None:
            test.addCleanup(self.cleanup)

    def write(self, name, data, mode=None, ids=None):
        """Writes a file anew (a link or file under its name goes first), then gives it the
        owner and group ids and the mode when they are given."""
        full = self.join(name)
        if os.path.islink(full) or os.path.isfile(full):
            os.remove(full)
        super().write(name, data, mode)
        if ids is not None:
            os.chown(full, *ids)
        return full

    def folder(self, name, mode=None, ids=None):
        full = self.join(name)
        os.makedirs(full, exist_ok=True)
        if ids is not None:
            os.chown(full, *ids)
        if mode is not None:
            os.chmod(full, mode)
        return full

    def symlink(self, name, target, ids=None):
        full = self.join(name)
        if os.path.lexists(full):
            os.remove(full)
        os.symlink(target, full)
        if ids is not None:
            os.lchown(full, *ids)
        return full

    def bulletin(self, name, texts, **owner):
        """The variants of a bulletin in the source folder: {extension: bytes}."""
        for extension, data in texts.items():
            self.write(os.path.join(self.source, name + extension), data, **owner)

    def config(self, lines, name="NEWS.CFG", ending="\r\n", **owner):
        """A configuration file in the lists' folder, its lines ended in DOS's way."""
        return self.write(os.path.join(self.lists, name), ending.join(lines) + ending, **owner)

    def put_in_place(self, texts, base=None, **owner):
        """The set at base (the destination unless given) becomes texts, {extension: bytes}:
        every variant there goes first, whatever it is."""
        base = base or os.path.join(self.destination, self.base)
        for extension in VARIANTS:
            name = self.join(base + extension)
            if os.path.isdir(name) and not os.path.islink(name):
                os.rmdir(name)
            elif os.path.lexists(name):
                os.remove(name)
        for extension, data in texts.items():
            self.write(base + extension, data, **owner)

    def in_place(self, base=None):
        """The set at base (the destination unless given) as read_set reads it."""
        folder, name = os.path.split(self.join(base or os.path.join(self.destination,
                                                                     self.base)))
        return read_set(folder, name)

    def position(self, name="NEWS.POS"):
        """The text of a position file in the lists' folder, None when there is none."""
        name = os.path.join(self.lists, name)
        return self.read(name).decode() if self.exists(name) else None

    def temporaries(self, *folders):
        """Dot names left in the folders given (the destination and the lists' folder unless
        given), as "folder/name": nothing but the fixture's own and the lock files may stay."""
        left = []
        for folder in folders or (self.destination, self.lists or "."):
            left += [folder + "/" + name for name in leftover_temporaries(self.join(folder))]
        return left

    def hand_to(self, ids):
        """The whole board belongs to the user and group ids, every folder open to all."""
        for folder, dirs, files in os.walk(self.path):
            os.chown(folder, *ids)
            os.chmod(folder, 0o777)
            for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
                os.lchown(os.path.join(folder, name), *ids)

    def command(self, args, runner=None):
        """The command line that starts kavel with args as runner, the user and group ids
        (None: whoever runs the tests)."""
        if runner is None:
            return command(args)
        return as_user(runner) + command(args, binary_for_everyone())

    def run(self, *args, runner=None, cwd=None, errors_to_output=False, prefix=(), timeout=120,
            preexec_fn=None, env=None):
        """Runs kavel in the lists' folder (or cwd, from the top) with its output to a pipe and
        its errors to another, or to the same one. Returns (status, output bytes, error bytes),
        the Windows build's CR LF line ends checked and turned into LF."""
        done = subprocess.run(list(prefix) + self.command(args, runner),
                              cwd=self.current if cwd is None else self.join(cwd),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if errors_to_output else subprocess.PIPE,
                              timeout=timeout, preexec_fn=preexec_fn, env=env)
        output, errors = done.stdout, done.stderr or b""
        if WINDOWS:
            return done.returncode, lf_lines(output), lf_lines(errors)
        return done.returncode, output, errors

    def run_on_terminal(self, args, **options):
        """Runs kavel in the lists' folder on a pseudo-terminal: see run_on_terminal."""
        return run_on_terminal(args, self.current, **options)

    def start(self, *args, runner=None, **options):
        """Starts kavel in the lists' folder in the background, standard input closed and the
        interruptions at their defaults unless options say otherwise (Popen's). Returns the
        process, ended when the board is cleaned up."""
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("preexec_fn", default_interruptions)
        return self.adopt(subprocess.Popen(self.command(args, runner), cwd=self.current,
                                           **options))

    def start_together(self, commands):
        """Starts each command (a list of arguments) in the lists' folder held at one gate,
        then opens the gate for all at once. Returns the processes, their output and errors in
        one pipe each, ended at the clean-up."""
        gate, opener = os.pipe()
        script = 'read gate <&%d; exec "$@" %d<&-' % (gate, gate)
        try:
            return [self.adopt(subprocess.Popen(
                ["/bin/sh", "-c", script, "sh"] + list(command), cwd=self.current,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                pass_fds=(gate,))) for command in commands]
        finally:
            os.close(opener)  # every waiting shell reads the end of the pipe at once
            os.close(gate)

    def adopt(self, process):
        """A process started beside the board (a holder, a reader), ended at the clean-up."""
        self.processes.append(process)
        return process

    def cleanup(self):
        # What a failed check left running must not stay behind, blocked or holding a lock.
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
        for folder, _, _ in os.walk(self.path):
            try:
                os.chmod(folder, 0o777)  # folders a case closed
            except OSError:
                pass
        super().cleanup()


# ---- Helpers for the all-or-nothing rotation: locks held elsewhere, interrupted runs, the
# ---- state a run leaves behind.

LOCK_FILE = ".kavel.lock"


def hold_folder_lock(folder):
    """Takes the lock a run takes in folder, as another run would: its lock file, made 0600 by
    the user who runs this. Returns the descriptor; closing it lets go."""
    held = os.open(os.path.join(folder, LOCK_FILE), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
    fcntl.flock(held, fcntl.LOCK_EX)
    return held


def lock_held(folder):
    """Whether some process holds the lock of folder (its lock file, tried without waiting)."""
    try:
        tried = os.open(os.path.join(folder, LOCK_FILE), os.O_RDONLY | os.O_NOFOLLOW)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(tried, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(tried)


def wait_until_open(process, path, timeout=30):
    """Waits until the process has the file at path open (as its /proc descriptors show), as a
    run does while it waits for a lock held elsewhere."""
    wanted = os.path.realpath(path)
    descriptors = "/proc/%d/fd" % process.pid
    ends = time.monotonic() + timeout
    while time.monotonic() < ends:
        if process.poll() is not None:
            raise AssertionError("the process ended before it opened %s" % path)
        try:
            opened = [os.readlink(os.path.join(descriptors, fd)) for fd in os.listdir(descriptors)]
        except FileNotFoundError:  # a descriptor closed while it was read
            continue
        if wanted in opened:
            return
        time.sleep(0.01)
    raise AssertionError("the process did not open %s within %d s" % (path, timeout))


def default_interruptions():
    """Gives SIGINT, SIGTERM and SIGHUP their default action in a child about to start kavel:
    one ignored by whatever started the tests (nohup, a background job) would stay ignored."""
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_DFL)


def run_on_terminal_interrupted(args, cwd, shown, interrupt, delay=0.0, columns=80, rows=25,
                                timeout=60):
    """Runs kavel on a pseudo-terminal and interrupts it delay seconds after the screen first
    shows the text shown: interrupt is a signal number sent to the process, or bytes typed on
    the terminal (b"\\x03" is Ctrl-C). Returns (screen, status, raw bytes, whether the
    interruption was made)."""
    screen, status, raw, _, interrupted = drive_terminal(args, cwd, None, (shown, interrupt, delay),
                                                         columns, rows, timeout)
    return screen, status, raw, interrupted


def last_colour_change(raw):
    """The last SGR sequence in raw terminal bytes, or None when there is none."""
    found = re.findall(rb"\x1b\[[0-9;:]*m", raw)
    return found[-1] if found else None


VARIANTS = (".BBS", ".ANS", ".SCR", ".SRC", ".RIP")


def read_set(folder, base):
    """The variants of base in folder as {extension: bytes}; a name that is not a file that
    can be read (a directory, a FIFO, a dangling link) holds None."""
    found = {}
    for extension in VARIANTS:
        name = os.path.join(folder, base + extension)
        if not os.path.lexists(name):
            continue
        found[extension] = None
        if os.path.isfile(name):
            try:
                with open(name, "rb") as variant:
                    found[extension] = variant.read()
            except OSError:
                pass
    return found


def whole_reads(path, wholes, done):
    """Reads the file at path whole, again and again until done() is true, as a node shows a
    bulletin while rotations run. Returns the counts of the reads, of each text by its label in
    wholes ({bytes: label}), of "cut" texts (none of them) and of "missing" names."""
    counts = collections.Counter()
    while not done():
        try:
            with open(path, "rb") as bulletin:
                data = bulletin.read()
        except FileNotFoundError:
            counts["missing"] += 1
            continue
        counts["reads"] += 1
        counts[wholes.get(data, "cut")] += 1
    return counts


def leftover_temporaries(folder, keep=(".keep", LOCK_FILE)):
    """Dot names in folder: nothing but the fixture's own and the folder's lock file may stay
    after a run."""
    return sorted(name for name in os.listdir(folder)
                  if name.startswith(".") and name not in keep)


def temporary_texts(folder):
    """The contents of the dot files in folder that can be read."""
    texts = []
    for name in leftover_temporaries(folder):
        try:
            with open(os.path.join(folder, name), "rb") as temporary:
                texts.append(temporary.read())
        except OSError:
            pass
    return texts


def classify_set(found, old, new, temporaries=()):
    """What a destination set ({extension: bytes}) is, between the whole old set and the whole
    new one: "old", "new", "cut" (a variant holds neither its old nor its new text whole),
    "commit" (every variant whole, as the moves of a finished copy leave the set part way: each
    new variant not yet moved lies whole in a temporary, and lacking variants are deleted only
    after every move), or "mixed" (whole variants in any other mixture)."""
    if found == old:
        return "old"
    if found == new:
        return "new"
    for extension, data in found.items():
        if data is None or (data != old.get(extension) and data != new.get(extension)):
            return "cut"
    waiting = [extension for extension in new if found.get(extension) != new[extension]]
    deleted = [extension for extension in old if extension not in new and extension not in found]
    if (all(found.get(extension) == old.get(extension) for extension in waiting)
            and all(new[extension] in temporaries for extension in waiting)
            and not (deleted and waiting) and set(found) <= set(old) | set(new)):
        return "commit"
    return "mixed"


def names_created(folder, action):
    """Runs action() and returns the names created in folder meanwhile (not those moved there),
    as the kernel's inotify reports them."""
    libc = ctypes.CDLL(None, use_errno=True)
    in_create = 0x100
    watcher = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if watcher < 0:
        raise OSError(ctypes.get_errno(), "inotify_init1")
    try:
        if libc.inotify_add_watch(watcher, os.fsencode(folder), in_create) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        action()
        events = b""
        while True:
            try:
                chunk = os.read(watcher, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            events += chunk
    finally:
        os.close(watcher)
    names = []
    offset = 0
    while offset < len(events):
        _, mask, _, length = struct.unpack_from("iIII", events, offset)
        offset += 16
        if mask & in_create:
            names.append(events[offset:offset + length].rstrip(b"\0").decode())
        offset += length
    return names


def small_file_system(test, folder, size):
    """Mounts a file system of size bytes (tmpfs) on folder for the rest of the test, so that a
    disk can be full without filling the machine's. Needs root: elsewhere the test is skipped,
    visibly."""
    skip_under_wine(test, "the room of a mounted file system cannot be given to kavel.exe")
    if os.geteuid() != 0:
        test.skipTest("mounting a small file system needs root")
    os.makedirs(folder, exist_ok=True)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs",
                           folder], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        test.skipTest("this machine lets no file system be mounted: %s" % done.stdout.decode())

    def unmount():
        subprocess.run(["umount", "-l", folder], stdin=subprocess.DEVNULL)
        # A scratch folder removed before this could not take the mount point with it.
        try:
            os.removedirs(folder)
        except OSError:
            pass

    test.addCleanup(unmount)


def strace_works():
    """Whether strace is installed and may trace here (some containers forbid ptrace)."""
    if shutil.which("strace") is None:
        return False
    return subprocess.run(["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def under_strace():
    """The start of a command line that runs under strace; LeakSanitizer cannot work under
    ptrace, so a sanitized build leaves leak checks out there."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return ["env", "ASAN_OPTIONS=" + (options + ":" if options else "") + "detect_leaks=0",
            "strace", "-f"]


def system_calls(args, cwd, calls):
    """Runs kavel under strace and counts its successful calls of each system call named."""
    log = os.path.join(tempfile.mkdtemp(prefix="kavel-strace-"), "calls")
    try:
        subprocess.run(under_strace() + ["-o", log, "-e", "trace=" + ",".join(calls), BINARY] +
                       list(args), cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        counts = {}
        with open(log) as lines:
            for line in lines:
                found = re.match(r"\d+\s+(\w+)\(.*\)\s+= (\d+)", line)
                if found:
                    counts[found.group(1)] = counts.get(found.group(1), 0) + 1
        return counts
    finally:
        shutil.rmtree(os.path.dirname(log), ignore_errors=True)


def run_signalled_at(args, cwd, call, number, signum):
    """Runs kavel with its output to a pipe under strace, which sends it signum as it makes its
    number-th call of the system call named. Returns (status, output)."""
    inject = "inject=%s:signal=%d:when=%d" % (call, signum, number)
    return run_plain(list(args), cwd,
                     prefix=under_strace() + ["-o", os.devnull, "-e", "trace=" + call, "-e",
                                              inject],
                     preexec_fn=default_interruptions)


# ---- Durability from a traced run: every file is synced before it is named or moved into
# ---- place, and every folder whose names changed is synced after the last change.

DURABILITY_CALLS = ("openat", "?open", "write", "fsync", "fdatasync", "close", "linkat", "?rename",
                    "renameat", "?renameat2", "?unlink", "unlinkat")
TRACED = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+= (-?\d+)")
ARGUMENT = re.compile(r'(?:AT_FDCWD|(\d+))<([^>]*)>(?:\(deleted\))?|"((?:[^"\\]|\\.)*)"')
THROUGH_DESCRIPTOR = re.compile(r"^/proc/self/fd/(\d+)$")


def traced_durability(args, cwd, log, strace_options=()):
    """Runs kavel under strace, descriptors named (-y), with the strace options given (an
    injected fault), and reads back from the trace how it made its changes durable. Returns
    (the names moved into place, faults): a file named or moved before it was synced since its
    last write, or a folder not synced after its last change."""
    subprocess.run(under_strace() + ["-y", "-o", log, "-e", "trace=" + ",".join(DURABILITY_CALLS)] +
                   list(strace_options) + [BINARY] + list(args), cwd=cwd,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    synced_descriptors, synced_names, folder_syncs = set(), set(), []
    changed, placed, faults = {}, [], []
    with open(log) as lines:
        calls = [found.groups() for found in map(TRACED.match, lines)
                 if found and found.group(4) != "-1"]
    for index, (pid, call, arguments, result) in enumerate(calls):
        # The descriptors as (descriptor, the path strace names it by); the names joined to the
        # folder descriptor before them, or to the current folder.
        descriptors, names, folder = [], [], cwd
        for descriptor, path, string in ARGUMENT.findall(arguments):
            if string:
                names.append(os.path.normpath(os.path.join(folder, string)))
            else:
                folder = path
                descriptors.append(((pid, descriptor), path))
        if call in ("open", "openat"):
            synced_descriptors.discard((pid, result))
        elif call == "close":
            synced_descriptors.discard(descriptors[0][0])
        elif call == "write":
            synced_descriptors.discard(descriptors[0][0])
            synced_names.discard(descriptors[0][1])
        elif call in ("fsync", "fdatasync"):
            synced_descriptors.add(descriptors[0][0])
            synced_names.add(descriptors[0][1])
            folder_syncs.append((index, descriptors[0][1]))
        elif call == "linkat":
            # A nameless copy (O_TMPFILE) is named through its descriptor's link in /proc.
            through, target = THROUGH_DESCRIPTOR.match(names[0]), names[1]
            if through is None or (pid, through.group(1)) not in synced_descriptors:
                faults.append("%s named before it was synced" % target)
            else:
                synced_names.add(target)
            changed[os.path.dirname(target)] = index
        elif call in ("rename", "renameat", "renameat2"):
            source, target = names
            if source not in synced_names:
                faults.append("%s moved to %s before it was synced" % (source, target))
            else:
                synced_names.add(target)
            synced_names.discard(source)
            placed.append(target)
            changed[os.path.dirname(target)] = index
        elif call in ("unlink", "unlinkat"):
            changed[os.path.dirname(names[0])] = index
    for folder, last in sorted(changed.items()):
        if not any(index > last and path == folder for index, path in folder_syncs):
            faults.append("%s not synced after its names changed" % folder)
    return placed, faults
