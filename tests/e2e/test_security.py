"""Another local user against a board: KAVEL runs as root or as the board's own user, and an
attacker (nobody) may read the board's folders and write the source folder, the destination
folder or the current folder. No run may hand the attacker a privileged file or a secret, act
outside the destination folder and the current folder, wait forever on the attacker's lock,
sweep away what is not its own, fill the disk, open a device, or abort when memory runs out.
POSIX only. Run as: /usr/bin/python3 test_security.py <path to kavel>."""
import collections
import fcntl
import json
import os
import pty
import pwd
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import termios
import time
import unittest

import pyte

import harness
from harness import NOBODY_IDS, VARIANTS, as_user, leftover_temporaries, names_created, under_strace

# The exit status of a run whose copy failed (its error is on the screen).
COPY_FAILED_STATUS = 2  # the copy failed and the old set was kept

ROOT_IDS = (0, 0)
NOBODY, NOGROUP = NOBODY_IDS
BOARD_USER = "kavelsysop"
INDENT = b"         "
REFUSED = b"ERROR : As root, KAVEL does not use what others may write:\n"
RUN_AS_BOARD_USER = b"Run it as the board's user (crontab -u, or User= in a unit).\n"
LOCK_HELD = b"ERROR : Another run holds the lock of \n"
PLANTED = b"ERROR : Not a lock file of this user's own: \n"
COPY_FAILED = b"ERROR: Unable to copy files!\n"
MEMORY = b"Memory allocation error."
SANITIZED = os.environ.get("KAVEL_SANITIZED") == "1"
OLD = {".BBS": b"old bbs\r\n", ".ANS": b"old ans\r\n", ".RIP": b"old rip\r\n"}
NEW = {".BBS": b"new bbs\r\n", ".SCR": b"new scr\r\n"}

def setUpModule():
    if harness.WINDOWS:
        raise unittest.SkipTest("users, modes and devices are POSIX; kavel.exe is not tested here")
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: the runs and the attacker are real users")


def board_ids():
    """The board's own user (made once as a system user without a home) as (uid, gid)."""
    try:
        entry = pwd.getpwnam(BOARD_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--shell", "/usr/sbin/nologin", BOARD_USER], check=True,
                       stdout=subprocess.DEVNULL)
        entry = pwd.getpwnam(BOARD_USER)
    return entry.pw_uid, entry.pw_gid


def readable_as(ids, path):
    """Whether a process of the user and group ids (no other groups) may open path to read."""
    pid = os.fork()
    if pid == 0:
        code = 2
        try:
            os.setgroups([])
            os.setgid(ids[1])
            os.setuid(ids[0])
            try:
                os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
                code = 0
            except PermissionError:
                code = 1
        finally:
            os._exit(code)
    code = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    if code not in (0, 1):
        raise AssertionError("could not try to read %s as %s" % (path, ids))
    return code == 0


def tree_state(top):
    """Everything a run could change under top, by relative name: type, mode, owner, group and
    inode of each name, the bytes of a file, the target of a link, and the modification time
    of a folder (a name made and removed again shows there)."""
    state = {}

    def note(full):
        info = os.lstat(full)
        entry = [stat.S_IFMT(info.st_mode), oct(stat.S_IMODE(info.st_mode)), info.st_uid,
                 info.st_gid, info.st_ino]
        if stat.S_ISREG(info.st_mode):
            with open(full, "rb") as data:
                entry.append(data.read())
        elif stat.S_ISLNK(info.st_mode):
            entry.append(os.readlink(full))
        elif stat.S_ISDIR(info.st_mode):
            entry.append(info.st_mtime_ns)
        state[os.path.relpath(full, top)] = tuple(entry)

    note(top)
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            note(os.path.join(folder, name))
    return state


def mode_and_owner(path):
    info = os.lstat(path)
    return stat.S_IFMT(info.st_mode), oct(stat.S_IMODE(info.st_mode)), info.st_uid


def run_on_sized_terminal(command, cwd, columns, rows, timeout=60):
    """Runs command on a pseudo-terminal that reports columns x rows from the start, its
    standard error in a pipe of its own. Returns (exit status, terminal bytes, error bytes)."""
    errors, errors_in = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.dup2(errors_in, 2)
            fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
            os.chdir(cwd)
            harness.default_interruptions()
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    os.close(errors_in)
    raw, error = bytearray(), bytearray()
    open_ends = {master: raw, errors: error}
    deadline = time.monotonic() + timeout
    try:
        while open_ends:
            left = deadline - time.monotonic()
            if left <= 0:
                os.kill(pid, signal.SIGKILL)
                raise AssertionError("%s did not finish in time" % command)
            ready, _, _ = select.select(list(open_ends), [], [], left)
            for end in ready:
                try:
                    chunk = os.read(end, 65536)
                except OSError:  # the terminal's last user closed it
                    chunk = b""
                if chunk:
                    open_ends[end] += chunk
                else:
                    del open_ends[end]
    finally:
        os.close(master)
        os.close(errors)
        status = os.waitpid(pid, 0)[1]
    return os.waitstatus_to_exitcode(status), bytes(raw), bytes(error)


class Board(unittest.TestCase):
    """A board in a scratch folder: BOARD is the current folder (NEWS.CFG, NEWS.POS),
    BOARD/BULLS the source, BOARD/GEN the destination; STORE, beside BOARD, holds what links
    lead to. Every folder and file gets its owner and mode set here, whatever the umask."""
    maxDiff = None

    def setUp(self):
        self.board = harness.Board(self, lists="BOARD", source="BOARD/BULLS",
                                   destination="BOARD/GEN/BLT1")
        self.board_ids = board_ids()
        self.folder("STORE")

    def folder(self, name, ids=ROOT_IDS, mode=0o755):
        return self.board.folder(name, mode, ids)

    def file(self, name, data, ids=ROOT_IDS, mode=0o644):
        return self.board.write(name, data, mode, ids)

    def make_board(self, ids=ROOT_IDS, bulletin=NEW, old=OLD, position=b"2", entries=("N1",)):
        """The board with all its folders and files owned by ids: BULLS holding bulletin N1,
        GEN holding the old set as BLT1. Whatever an earlier case left in BOARD goes first."""
        shutil.rmtree(self.board.current, ignore_errors=True)
        for name in ("BOARD", "BOARD/BULLS", "BOARD/GEN"):
            self.folder(name, ids)
        self.board.config(["BULLS", "GEN\\BLT1"] + list(entries), mode=0o644, ids=ids)
        self.board.bulletin("N1", bulletin, mode=0o644, ids=ids)
        self.put_in_place(old, ids)
        if position is not None:
            self.file("BOARD/NEWS.POS", position, ids)

    def put_in_place(self, texts, ids=ROOT_IDS):
        self.board.put_in_place(texts, mode=0o644, ids=ids)

    def run_kavel(self, *args, runner="root", prefix=(), timeout=60, env=None):
        """Runs kavel in BOARD as root or as the board's user, its output and errors to one
        pipe, umask 022. Returns (status, output)."""
        status, output, _ = self.board.run(
            *args, runner=None if runner == "root" else self.board_ids, prefix=prefix,
            timeout=timeout, env=env, errors_to_output=True, preexec_fn=lambda: os.umask(0o022))
        return status, output


class PrivilegedFileTest(Board):
    """No file a run writes has set-user-id, set-group-id or sticky bits. A link in place is
    replaced by a new file that takes nothing from its target; a regular file in place passes on
    its permission bits without those, and its owner and group when root runs."""

    def test_replaced_files_never_carry_set_id_bits(self):
        source = {extension: ("N1" + extension + "\r\n").encode()
                  for extension in (".BBS", ".ANS", ".SCR", ".SRC")}
        board = self.board_ids
        # (runner, name in BOARD, what is there: ("link", target) or ("file", mode, ids),
        #  (type, mode, owner) after)
        cases = [
            ("root", "GEN/BLT1.BBS", ("link", "SETUID"), (stat.S_IFREG, "0o644", 0)),
            ("root", "GEN/BLT1.ANS", ("link", "ATTACKER"), (stat.S_IFREG, "0o644", 0)),
            ("root", "GEN/BLT1.SCR", ("file", 0o4755, ROOT_IDS), (stat.S_IFREG, "0o755", 0)),
            ("root", "GEN/BLT1.SRC", ("file", 0o2750, NOBODY_IDS),
             (stat.S_IFREG, "0o750", NOBODY)),
            ("root", "NEWS.POS", ("file", 0o6755, ROOT_IDS), (stat.S_IFREG, "0o755", 0)),
            ("board", "GEN/BLT1.BBS", ("link", "SETUID"), (stat.S_IFREG, "0o644", board[0])),
            ("board", "GEN/BLT1.ANS", ("link", "ATTACKER"), (stat.S_IFREG, "0o644", board[0])),
            ("board", "GEN/BLT1.SCR", ("file", 0o4755, board), (stat.S_IFREG, "0o755", board[0])),
            ("board", "GEN/BLT1.SRC", ("file", 0o3755, board), (stat.S_IFREG, "0o755", board[0])),
            ("board", "NEWS.POS", ("file", 0o4644, board), (stat.S_IFREG, "0o644", board[0])),
        ]
        for runner in ("root", "board"):
            with self.subTest(runner=runner):
                ids = ROOT_IDS if runner == "root" else board
                self.make_board(ids, source)
                # A set-user-id root copy of a program, and a file the attacker may write.
                setuid = self.board.join("STORE/SETUID")
                shutil.copy("/bin/true", setuid)
                os.chown(setuid, 0, 0)
                os.chmod(setuid, 0o4755)
                self.file("STORE/ATTACKER", b"attacker's\r\n", NOBODY_IDS, 0o666)
                targets = {}
                for case_runner, name, there, _ in cases:
                    if case_runner != runner:
                        continue
                    full = "BOARD/" + name
                    old = self.board.position().encode() if name == "NEWS.POS" else b"old\r\n"
                    if there[0] == "link":
                        self.board.symlink(full, self.board.join("STORE/" + there[1]), ids)
                        targets[there[1]] = tree_state(self.board.join("STORE"))[there[1]]
                    else:
                        self.file(full, old, there[2], there[1])
                status, output = self.run_kavel("NEWS.CFG", runner=runner)
                self.assertEqual(status, 0, output)
                self.assertEqual(self.board.in_place(), source)
                self.assertEqual(self.board.position(), "3")
                mine = [case for case in cases if case[0] == runner]
                self.assertEqual({name: mode_and_owner(os.path.join(self.board.current, name))
                                  for _, name, _, _ in mine},
                                 {name: after for _, name, _, after in mine})
                store = tree_state(self.board.join("STORE"))
                for target, before in targets.items():
                    self.assertEqual(store[target], before, target)


# Watches a folder with inotify and tries, at every event and every few milliseconds, to open
# every name there for reading and for writing, and keeps what it opened; once its input ends
# it reports each open that succeeded, with what the file then holds, as JSON lines.
PEEKER = r"""
import ctypes, json, os, select, sys
folder = sys.argv[1]
libc = ctypes.CDLL(None, use_errno=True)
watcher = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
# IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY
if watcher < 0 or libc.inotify_add_watch(watcher, os.fsencode(folder), 0x100 | 0x80 | 0x4 | 0x2) < 0:
    sys.exit("inotify: %d" % ctypes.get_errno())
print("watching", flush=True)
opened = {}
while True:
    ready, _, _ = select.select([watcher, sys.stdin], [], [], 0.002)
    if sys.stdin in ready:
        break
    if watcher in ready:
        try:
            os.read(watcher, 65536)
        except BlockingIOError:
            pass
    for name in os.listdir(folder):
        for flags, how in ((os.O_RDONLY, "read"), (os.O_WRONLY, "write")):
            if (name, how) in opened:
                continue
            try:
                opened[name, how] = os.open(os.path.join(folder, name),
                                            flags | os.O_NONBLOCK | os.O_NOFOLLOW)
            except OSError:
                pass
for (name, how), fd in sorted(opened.items()):
    try:
        text = os.pread(fd, 4096, 0) if how == "read" else b""
    except OSError:
        text = b""
    print(json.dumps((name, how, text.decode("latin-1"))), flush=True)
"""


@harness.not_under_emulator("strace would trace the emulator's system calls, not kavel's")
@unittest.skipUnless(harness.strace_works(), "strace is not installed or may not trace here")
class TemporaryWindowTest(Board):
    """No other user can open a temporary at any moment: where the file system makes files
    without a name (O_TMPFILE) the copy has none until it is whole, and elsewhere it is made
    with mode 0600; either way it gets its final mode only once written and synced. Each write,
    fsync and mode change is held up, so that another user (nobody, with inotify, on the
    destination folder root may only search) has time at each."""
    DELAY = 300000  # microseconds each held call waits
    SECRET = b"root's secret\r\n"
    HELD = "write,fsync,fchmod,fchown"

    def run_held(self, umask, inject_create):
        """Runs kavel as root under strace with the calls held up, while the peeker watches
        BOARD/GEN; inject_create fails that openat call (its number) as a file system without
        O_TMPFILE would. Returns (status, output, the peeker's opens, the strace log)."""
        log = self.board.join("STORE/calls.log")
        injections = ["-e", "inject=%s:delay_enter=%d" % (self.HELD, self.DELAY)]
        if inject_create is not None:
            injections += ["-e", "inject=openat:error=EOPNOTSUPP:when=%d" % inject_create]
        peeker = self.board.adopt(subprocess.Popen(
            as_user(NOBODY_IDS) + [sys.executable, "-c", PEEKER, self.board.join("BOARD/GEN")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
        try:
            self.assertEqual(peeker.stdout.readline().strip(), "watching")
            done = subprocess.run(under_strace() + ["-o", log, "-e", "trace=openat,linkat," +
                                                    self.HELD] + injections +
                                  harness.command(["-q", "NEWS.CFG"]),
                                  cwd=self.board.current, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                                  preexec_fn=lambda: os.umask(umask))
        finally:
            peeker.stdin.close()
            opens = [tuple(json.loads(line)) for line in peeker.stdout]
            peeker.wait(timeout=10)
            peeker.stdout.close()
        with open(log) as calls:
            return done.returncode, done.stdout, opens, calls.read()

    def make_secret_board(self):
        self.make_board(ROOT_IDS, {".BBS": self.SECRET})
        os.chmod(self.board.join("BOARD/BULLS/N1.BBS"), 0o600)

    def first_nameless_create(self):
        """The number of the openat call that makes the first file without a name, counted as
        strace counts them, from a run of the same board."""
        self.make_secret_board()
        log = self.board.join("STORE/openat.log")
        subprocess.run(under_strace() + ["-o", log, "-e", "trace=openat"] +
                       harness.command(["-q", "NEWS.CFG"]), cwd=self.board.current,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        with open(log) as calls:
            lines = [line for line in calls if "openat(" in line and "resumed" not in line]
        numbers = [number for number, line in enumerate(lines, 1) if "O_TMPFILE" in line]
        return numbers[0] if numbers else None

    def test_no_other_user_opens_a_temporary(self):
        nameless_at = self.first_nameless_create()
        # (label, umask, whether the destination folder's file system refuses O_TMPFILE)
        cases = [("without a name", 0o022, False), ("without a name, umask 000", 0o000, False),
                 ("named, mode 0600", 0o022, True), ("named, mode 0600, umask 000", 0o000, True)]
        for label, umask, refused in cases:
            with self.subTest(label):
                if not refused and nameless_at is None:
                    self.skipTest("the scratch folder's file system makes no file without a name")
                self.make_secret_board()
                status, output, opens, calls = self.run_held(umask,
                                                             nameless_at if refused else None)
                self.assertEqual(status, 0, output)
                problems = [found for found in opens
                            if found[0].startswith(".kavel-") or found[1] == "write"
                            or self.SECRET.decode("latin-1") in found[2]]
                self.assertEqual(problems, [])
                self.assertEqual(self.board.in_place(), {".BBS": self.SECRET})
                self.assertEqual(mode_and_owner(self.board.join("BOARD/GEN/BLT1.BBS")),
                                 (stat.S_IFREG, "0o600", 0))
                # The temporaries were really made as the row says.
                nameless = re.search(r'openat\(\d+, "\.", [^)]*O_TMPFILE[^)]*\) = \d+', calls)
                named = re.search(r'openat\(\d+, "\.kavel-\d+-\d+\.tmp", [^)]*O_EXCL[^)]*, 0600\)',
                                  calls)
                self.assertEqual((nameless is not None, named is not None),
                                 (not refused, refused), calls)
                # The old variants root lets everyone read, until the run deletes them.
                self.assertIn(("BLT1.ANS", "read", OLD[".ANS"].decode()), opens)


class LeakTest(Board):
    """A new variant is readable no wider than its source: a source others may not read gives
    a variant others may not read, whatever the old variant allowed."""

    def test_new_variant_readable_no_wider_than_its_source(self):
        self.file("STORE/SECRET", b"root's secret\r\n", ROOT_IDS, 0o600)
        # What /proc/self/environ would give away.
        env = dict(os.environ, KAVEL_TEST_SECRET="the board's password")
        # (label, source N1.BBS: ("link", target) or ("file", mode, ids), (mode, owner) after,
        #  whether nobody may read the new variant)
        cases = [
            ("link to a root-only file", ("link", self.board.join("STORE/SECRET")), ("0o600", 0),
             False),
            ("link to /proc/self/environ", ("link", "/proc/self/environ"), ("0o600", 0), False),
            ("readable by its group, the variant's group", ("file", 0o640, (0, NOGROUP)),
             ("0o640", 0), None),
            ("readable by its owner, the variant's owner", ("file", 0o600, NOBODY_IDS),
             ("0o600", NOBODY), None),
            ("readable by others", ("file", 0o604, ROOT_IDS), ("0o644", NOBODY), True),
        ]
        for label, source, after, nobody_reads in cases:
            with self.subTest(label):
                self.make_board(ROOT_IDS, {".BBS": b"N1.BBS\r\n"}, {".BBS": b"old bbs\r\n"})
                variant = self.file("BOARD/GEN/BLT1.BBS", b"old bbs\r\n", NOBODY_IDS, 0o644)
                if source[0] == "link":
                    self.board.symlink("BOARD/BULLS/N1.BBS", source[1])
                else:
                    self.file("BOARD/BULLS/N1.BBS", b"N1.BBS\r\n", source[2], source[1])
                status, output = self.run_kavel("NEWS.CFG", env=env)
                self.assertEqual(self.board.position(), "3")
                with open(variant, "rb") as data:
                    text = data.read()
                if text == b"old bbs\r\n" and "environ" in label:
                    # Such a source may fail to be read; then the old variant stays.
                    self.assertEqual(status, COPY_FAILED_STATUS, output)
                    self.assertTrue(output.endswith(COPY_FAILED), output)
                    self.assertEqual(mode_and_owner(variant), (stat.S_IFREG, "0o644", NOBODY))
                    continue
                self.assertEqual(status, 0, output)
                self.assertNotEqual(text, b"old bbs\r\n")
                self.assertEqual(mode_and_owner(variant)[1:], after)
                if nobody_reads is not None:
                    self.assertEqual(readable_as(NOBODY_IDS, variant), nobody_reads)


class RootRefusalTest(Board):
    """As root (euid 0), KAVEL does not use a configuration file, the folder holding it, the
    source folder, the destination folder or the current folder that a user other than root
    owns or that has the group- or world-write bit; it says so, changes nothing and ends with
    exit status 1."""

    def refusal(self, host_path):
        return REFUSED + INDENT + host_path.encode() + b"\n" + RUN_AS_BOARD_USER

    def make_refusal_board(self, ids=ROOT_IDS):
        self.make_board(ids, {".BBS": b"N1.BBS\r\n"})
        self.folder("BOARD/CFG", ids)
        os.rename(self.board.join("BOARD/NEWS.CFG"), self.board.join("BOARD/CFG/NEWS.CFG"))

    def test_root_refuses_what_others_may_write(self):
        self.make_refusal_board()
        current = os.path.realpath(self.board.current)
        # (name under the scratch folder, host path in the message, whether it is a folder)
        things = [("BOARD/CFG/NEWS.CFG", "CFG/NEWS.CFG", False), ("BOARD/CFG", "CFG", True),
                  ("BOARD/BULLS", "BULLS", True), ("BOARD/GEN", "GEN", True),
                  ("BOARD", current, True)]
        for name, host_path, is_folder in things:
            base = 0o755 if is_folder else 0o644
            changes = [("owned by the board's user", self.board_ids, base),
                       ("group-writable", ROOT_IDS, base | 0o020),
                       ("world-writable", ROOT_IDS, base | 0o002)]
            if is_folder:
                changes.append(("sticky and open to all", ROOT_IDS, 0o1777))
            for label, ids, mode in changes:
                with self.subTest(name, change=label):
                    full = self.board.join(name)
                    os.chown(full, *ids)
                    os.chmod(full, mode)
                    before = tree_state(self.board.path)
                    try:
                        status, output = self.run_kavel("CFG\\NEWS.CFG")
                        after = tree_state(self.board.path)
                    finally:
                        os.chown(full, *ROOT_IDS)
                        os.chmod(full, base)
                    self.assertEqual(status, 1, output)
                    self.assertTrue(output.endswith(self.refusal(host_path)), output)
                    self.assertEqual(after, before)

    def test_board_users_board_is_refused_to_root_and_runs_for_its_user(self):
        self.make_refusal_board(self.board_ids)
        before = tree_state(self.board.path)
        status, output = self.run_kavel("CFG\\NEWS.CFG")
        self.assertEqual(status, 1, output)
        named = b"|".join(re.escape(path.encode()) for path in
                          ("CFG/NEWS.CFG", "CFG", "BULLS", "GEN", os.path.realpath(self.board.current)))
        self.assertRegex(output, re.escape(REFUSED) + INDENT + b"(" + named + b")\n" +
                         re.escape(RUN_AS_BOARD_USER) + b"$")
        self.assertEqual(tree_state(self.board.path), before)
        status, output = self.run_kavel("CFG\\NEWS.CFG", runner="board")
        self.assertEqual(status, 0, output)
        self.assertNotIn(b"ERROR", output)
        self.assertEqual((self.board.in_place(), self.board.position()), ({".BBS": b"N1.BBS\r\n"}, "3"))


class WayTest(Board):
    """As root, the way to each folder and file is walked from "/" name by name: a link on it is
    followed only where no other user may have put it or swap it (a folder of root's that no
    one else may write, or a sticky folder of root's where the link is root's too). Another
    user's link anywhere on the way, and another user's position file, are refused as the
    folders are: exit 1, the link or file named, nothing changed. NOBODY is the attacker's
    folder; ROOTONLY a folder of root's that no one else may enter."""

    def test_no_other_user_redirects_the_way(self):
        top = os.path.realpath(self.board.path)
        board = os.path.join(top, "BOARD")

        def destination_in_another_users_folder():
            # The destination's parent is the attacker's, who swapped GEN for a link.
            self.folder("BOARD/PUB", NOBODY_IDS)
            self.board.symlink("BOARD/PUB/GEN", self.board.join("ROOTONLY"), NOBODY_IDS)
            self.file("BOARD/NEWS.CFG", b"BULLS\r\nPUB\\GEN\\BLT1\r\nN1\r\n")
            return ["NEWS.CFG"]

        def drive_config():
            self.file("BOARD/DRIVE.CFG", b"C:\\BULLS\r\nC:\\GEN\\BLT1\r\nN1\r\n")

        def linked_config():
            self.board.symlink("NOBODY/NEWS.CFG", self.board.join("STORE/SECRET"), NOBODY_IDS)
            self.board.symlink("BOARD/LINKED.CFG", os.path.join(top, "NOBODY/NEWS.CFG"))
            return ["LINKED.CFG"]

        def others_position():
            self.file("BOARD/NEWS.POS", b"2", NOBODY_IDS)
            return ["NEWS.CFG"]

        def link(folder, ids, mode=0o755):
            def made():
                self.folder(folder, ROOT_IDS if folder != "NOBODY" else NOBODY_IDS, mode)
                self.board.symlink(folder + "/LINK", self.board.current, ids)
                return ["-C", os.path.join(top, folder, "LINK"), "NEWS.CFG"]
            return made

        def drive_link():
            drive_config()
            self.board.symlink("NOBODY/LINK", self.board.current, NOBODY_IDS)
            return ["--drive", "C=" + os.path.join(top, "NOBODY/LINK"), "C:\\DRIVE.CFG"]

        # (label, what makes the case and gives the arguments, the host path refused or None
        #  where the run goes through)
        cases = [
            ("the destination swapped for a link in another user's folder",
             destination_in_another_users_folder, os.path.join(board, "PUB/GEN")),
            ("-C through another user's link", link("NOBODY", NOBODY_IDS),
             os.path.join(top, "NOBODY/LINK")),
            ("--drive through another user's link", drive_link, os.path.join(top, "NOBODY/LINK")),
            ("the configuration a link into another user's folder", linked_config,
             os.path.join(top, "NOBODY/NEWS.CFG")),
            ("a position file of another user's", others_position, "NEWS.POS"),
            ("-C through another user's link in a sticky folder",
             link("STICKY", NOBODY_IDS, 0o1777), os.path.join(top, "STICKY/LINK")),
            ("-C through root's link in a sticky folder", link("STICKY", ROOT_IDS, 0o1777), None),
            ("-C through root's link in root's folder", link("STORE", ROOT_IDS), None),
        ]
        for label, make, refused in cases:
            with self.subTest(label):
                self.make_board(ROOT_IDS)
                for name in ("NOBODY", "STICKY", "ROOTONLY"):
                    shutil.rmtree(self.board.join(name), ignore_errors=True)
                self.folder("NOBODY", NOBODY_IDS)
                self.folder("ROOTONLY", ROOT_IDS, 0o700)
                for extension, data in OLD.items():
                    self.file("ROOTONLY/BLT1" + extension, data)
                self.file("ROOTONLY/NEWS.POS", b"2")
                self.file("STORE/SECRET", b"root's secret\r\n", ROOT_IDS, 0o600)
                args = make()
                before = tree_state(self.board.path)
                status, output = self.run_kavel(*args)
                if refused is None:
                    self.assertEqual(status, 0, output)
                    self.assertEqual((self.board.in_place(), self.board.position()), (NEW, "3"))
                    continue
                self.assertEqual(status, 1, output)
                self.assertTrue(output.endswith(REFUSED + INDENT + refused.encode() + b"\n" +
                                                RUN_AS_BOARD_USER), output)
                self.assertNotIn(b"secret", output)
                self.assertEqual(tree_state(self.board.path), before)


@unittest.skipUnless(harness.strace_works(), "strace is not installed or may not trace here")
class FolderSwapTest(Board):
    """The destination folder is opened once and everything in it goes through that
    descriptor: an attacker who may write the current folder and swaps the destination folder
    for a link to another folder while the run holds its locks gets no write, delete or rename
    in that other folder."""
    DELAY = 1500000  # microseconds each flock call is held up

    def test_destination_swapped_for_a_link_while_locking(self):
        board = self.board_ids
        self.make_board(board)
        os.chmod(self.board.current, 0o777)  # the attacker may write the current folder
        self.folder("OTHER", board)
        self.file("OTHER/BLT1.BBS", b"other bbs\r\n", board)
        self.file("OTHER/BLT1.ANS", b"other ans\r\n", board, 0o444)
        self.file("OTHER/BLT1.RIP", b"other rip\r\n", board)
        self.file("OTHER/KEEP.TXT", b"kept\r\n", board)
        other = tree_state(self.board.join("OTHER"))
        destination = os.path.realpath(self.board.join("BOARD/GEN"))
        log = self.board.join("STORE/flock.log")
        command = (under_strace() + ["-y", "-o", log, "-e", "trace=flock",
                                     "-e", "inject=flock:delay_exit=%d" % self.DELAY] +
                   self.board.command(["NEWS.CFG"], self.board_ids))
        process = self.board.adopt(subprocess.Popen(
            command, cwd=self.board.current, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, preexec_fn=lambda: os.umask(0o022)))
        # The lock of the destination folder: the folder itself, or a file in it.
        lock_call = re.compile(r"flock\(\d+<%s(/\.kavel\.lock)?>" % re.escape(destination))
        swapped = None
        deadline = time.monotonic() + 60
        while swapped is None and process.poll() is None and time.monotonic() < deadline:
            if os.path.exists(log):
                with open(log) as calls:
                    if lock_call.search(calls.read()):
                        swapped = self.swap_as_nobody(self.board.join("BOARD/GEN"),
                                                      self.board.join("BOARD/GEN.OLD"),
                                                      self.board.join("OTHER"))
                        continue
            time.sleep(0.005)
        output, _ = process.communicate(timeout=60)
        self.assertIsNotNone(swapped, "no flock of the destination folder's lock was seen: %r"
                             % output[-300:])
        self.assertEqual(swapped, 0, "the attacker could not swap the folder")
        self.assertEqual(tree_state(self.board.join("OTHER")), other)
        # The rotation happened in the real folder, or failed without a trace.
        self.assertIn(self.board.in_place("BOARD/GEN.OLD/BLT1"), (OLD, NEW), output)
        self.assertEqual(leftover_temporaries(self.board.join("BOARD/GEN.OLD"), (".kavel.lock",)), [])

    @staticmethod
    def swap_as_nobody(folder, away, link_target):
        """Renames folder away and puts a link to link_target in its place, as nobody.
        Returns the exit status of the process that did it."""
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                os.setgroups([])
                os.setgid(NOGROUP)
                os.setuid(NOBODY)
                os.rename(folder, away)
                os.symlink(link_target, folder)
                code = 0
            finally:
                os._exit(code)
        return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])


# Holds an flock on each folder named, and on its .kavel.lock if that can be opened; reports
# what it got, then holds on until its input ends.
LOCK_HOLDER = r"""
import fcntl, os, sys
held, report = [], []
for folder in sys.argv[1:]:
    directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    held.append(directory)
    try:
        fcntl.flock(directory, fcntl.LOCK_EX | fcntl.LOCK_NB)
        got = "folder locked"
    except OSError:
        got = "folder not locked"
    try:
        lock = os.open(os.path.join(folder, ".kavel.lock"), os.O_RDONLY | os.O_NONBLOCK)
        held.append(lock)
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        got += ", lock file locked"
    except OSError:
        got += ", lock file refused"
    report.append(got)
print(";".join(report), flush=True)
sys.stdin.read()
"""


class LockFileTest(Board):
    """The lock is a hidden file .kavel.lock (mode 0600, owned by the running user, made once
    and left in place) in the destination folder and in the current folder: a user who can
    only read those folders cannot make a run wait, and a lock held too long ends the run."""

    def lock_files(self):
        found = {}
        for folder in ("BOARD/GEN", "BOARD"):
            name = self.board.join(folder + "/.kavel.lock")
            found[folder] = ((mode_and_owner(name), os.lstat(name).st_ino)
                             if os.path.lexists(name) else None)
        return found

    def test_reader_holding_the_folders_does_not_stall_a_run(self):
        for runner in ("root", "board"):
            with self.subTest(runner=runner):
                ids = ROOT_IDS if runner == "root" else self.board_ids
                self.make_board(ids)
                status, output = self.run_kavel("NEWS.CFG", runner=runner)
                self.assertEqual(status, 0, output)
                made = self.lock_files()
                holder = self.board.adopt(subprocess.Popen(
                    as_user(NOBODY_IDS) + [sys.executable, "-c", LOCK_HOLDER,
                                           self.board.join("BOARD/GEN"), self.board.current],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
                try:
                    report = holder.stdout.readline().strip()
                    self.assertEqual(report, "folder locked, lock file refused;"
                                             "folder locked, lock file refused")
                    try:
                        status, output = self.run_kavel("NEWS.CFG", runner=runner, timeout=20)
                    except subprocess.TimeoutExpired:
                        self.fail("the run waits for the lock of a user who may only read")
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=10)
                    holder.stdout.close()
                self.assertEqual(status, 0, output)
                self.assertEqual((self.board.in_place(), self.board.position()), (NEW, "3"))
                after = self.lock_files()
                self.assertEqual(after, made)  # made once, left in place
                for folder, found in after.items():
                    self.assertEqual(found and found[0], (stat.S_IFREG, "0o600", ids[0]), folder)

    def test_lock_held_past_the_wait_ends_the_run(self):
        """--wait SECONDS bounds the wait (60 by default, 0 for none): then the run names the
        folder, changes nothing and ends with exit status 1."""
        self.make_board(ROOT_IDS)
        for folder in ("BOARD", "BOARD/GEN"):
            self.file(folder + "/.kavel.lock", b"", ROOT_IDS, 0o600)
        # A leftover of the running user's: swept only by a run that holds the folder's lock.
        self.file("BOARD/GEN/.kavel-123-4.tmp", b"left", ROOT_IDS)
        before = tree_state(self.board.path)
        held = os.open(self.board.join("BOARD/GEN/.kavel.lock"), os.O_RDONLY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX)
            for wait, options in ((0, ["--wait=0"]), (1, ["--wait", "1"])):
                with self.subTest(wait=wait):
                    began = time.monotonic()
                    status, output = self.run_kavel(*options, "NEWS.CFG", timeout=30)
                    waited = time.monotonic() - began
                    self.assertEqual(status, 1, output)
                    self.assertIn(LOCK_HELD + INDENT + b"GEN\n", output)
                    self.assertIn(b"kavel: NEWS.CFG: another run held the lock of GEN for %d "
                                  b"seconds; nothing was changed\n" % wait, output)
                    self.assertGreaterEqual(waited, wait)
                    self.assertEqual(tree_state(self.board.path), before)
        finally:
            os.close(held)


    def test_a_planted_lock_file_is_replaced_or_stops_the_run(self):
        """A .kavel.lock that is not the runner's own regular file with one link and mode 0600
        is never opened for writing nor changed: in the runner's own folder a fresh one is
        renamed over it and the run goes on, holding that; in another's folder the run names it,
        changes nothing and ends with exit status 1. Either way the run never goes on without
        a lock, and nothing it leads to changes."""
        board = self.board_ids

        def fifo(name, ids):
            os.mkfifo(self.board.join(name), 0o600)
            os.chown(self.board.join(name), *ids)

        def link(name, ids):
            self.board.symlink(name, self.file("STORE/TARGET", b"target", ids, 0o600), ids)

        def hard_link(name, ids):
            os.link(self.file("STORE/LINKED", b"linked", ids, 0o644), self.board.join(name))

        def own_0644(name, ids):
            self.file(name, b"", ids, 0o644)

        def others_file(name, ids):
            self.file(name, b"", NOBODY_IDS, 0o600)

        def folder(name, ids):
            self.folder(name, ids, 0o700)

        # (what is planted, the runner, the destination folder's owner and mode, whether the run
        #  replaces it; else it stops)
        cases = [
            ("a FIFO", fifo, "board", board, 0o755, True),
            ("a link to a file of the runner's", link, "board", board, 0o755, True),
            ("a hard link to a file of the runner's", hard_link, "board", board, 0o755, True),
            ("the runner's file with mode 0644", own_0644, "board", board, 0o755, True),
            ("another user's file, as root", others_file, "root", ROOT_IDS, 0o755, True),
            ("a folder", folder, "board", board, 0o755, False),
            ("a FIFO in a folder open to all", fifo, "board", ROOT_IDS, 0o1777, False),
            ("a link in a folder open to all", link, "board", ROOT_IDS, 0o1777, False),
            ("another user's file in a folder open to all", others_file, "board", ROOT_IDS,
             0o1777, False),
        ]
        for label, plant, runner, folder_ids, folder_mode, replaced in cases:
            with self.subTest(label):
                ids = ROOT_IDS if runner == "root" else board
                self.make_board(ids)
                shutil.rmtree(self.board.join("STORE"))
                self.folder("STORE")
                os.chown(self.board.join("BOARD/GEN"), *folder_ids)
                os.chmod(self.board.join("BOARD/GEN"), folder_mode)
                # The current folder's lock is the runner's own, made by an earlier run.
                self.file("BOARD/.kavel.lock", b"", ids, 0o600)
                lock = "BOARD/GEN/.kavel.lock"
                plant(lock, ids)
                # Another user holds whatever may be opened there, as a second run would.
                holder = self.board.adopt(subprocess.Popen(
                    as_user(NOBODY_IDS) + [sys.executable, "-c", LOCK_HOLDER,
                                           self.board.join("BOARD/GEN")],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
                try:
                    holder.stdout.readline()
                    store = tree_state(self.board.join("STORE"))
                    before = tree_state(self.board.path)
                    status, output = self.run_kavel("--wait", "1", "NEWS.CFG", runner=runner)
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=10)
                    holder.stdout.close()
                self.assertEqual(tree_state(self.board.join("STORE")), store)
                if replaced:
                    self.assertEqual(status, 0, output)
                    self.assertEqual((self.board.in_place(), self.board.position()), (NEW, "3"))
                    info = os.lstat(self.board.join(lock))
                    self.assertEqual((stat.S_IFMT(info.st_mode), oct(stat.S_IMODE(info.st_mode)),
                                      info.st_uid, info.st_nlink),
                                     (stat.S_IFREG, "0o600", ids[0], 1))
                else:
                    self.assertEqual(status, 1, output)
                    self.assertIn(PLANTED + INDENT + b"GEN/.kavel.lock\n", output)
                    self.assertIn(b"kavel: NEWS.CFG: refusing the lock file GEN/.kavel.lock: ",
                                  output)
                    self.assertEqual(tree_state(self.board.path), before)


class SweepTest(Board):
    """The sweep of leftovers removes only regular files named exactly
    .kavel-<digits>-<digits>.tmp that the running user owns, in a folder whose lock it holds:
    in a sticky folder open to all, what others made there or what is not a regular file
    stays."""

    def test_sweep_removes_only_own_regular_leftovers(self):
        board = self.board_ids
        self.make_board(board)
        self.file("BOARD/KEEP.TXT", b"kept\r\n", board)
        # (name, kind, owner, whether the run removes it)
        leftovers = [(".kavel-1-1.tmp", "file", NOBODY_IDS, False),
                     (".kavel-2-2.tmp", "fifo", board, False),
                     (".kavel-3-3.tmp", "link", board, False),
                     (".kavel-4-4.tmp", "folder", board, False),
                     (".kavel-123-4.tmp", "file", board, True),
                     (".kavel-12-3.tmpx", "file", board, False),
                     (".kavel-a-1.tmp", "file", board, False),
                     (".kavel-5-6-7.tmp", "file", board, False)]
        folders = ("BOARD/GEN", "BOARD")
        for folder in folders:
            os.chmod(self.board.join(folder), 0o1777)
            for name, kind, ids, _ in leftovers:
                full = folder + "/" + name
                if kind == "file":
                    self.file(full, b"left\r\n", ids)
                elif kind == "fifo":
                    os.mkfifo(self.board.join(full))
                    os.chown(self.board.join(full), *ids)
                elif kind == "link":
                    self.board.symlink(full, self.board.join("BOARD/KEEP.TXT"), ids)
                else:
                    self.folder(full, ids)
        before = {folder: tree_state(self.board.join(folder)) for folder in folders}
        status, output = self.run_kavel("NEWS.CFG", runner="board")
        self.assertEqual(status, 0, output)
        self.assertEqual((self.board.in_place(), self.board.position()), (NEW, "3"))
        for folder in folders:
            with self.subTest(folder):
                after = tree_state(self.board.join(folder))
                expected = {name: before[folder][name]
                            for name, _, _, removed in leftovers if not removed}
                self.assertEqual({name: entry for name, entry in after.items()
                                  if name.startswith(".kavel-")}, expected)


class FullDiskTest(Board):
    """A source variant larger than the free room on the destination's file system fails the
    copy before anything is written for it."""

    def test_variant_larger_than_the_free_room(self):
        self.make_board(ROOT_IDS, {".BBS": b"", ".ANS": b"N1.ANS\r\n"})
        # A small disk: the copy's room is counted from the source's text only where the disk
        # has not room for twice the source, and the count stops once the room is passed.
        harness.small_file_system(self, self.board.join("BOARD/GEN"), 1 << 20)
        self.put_in_place(OLD)
        room = os.statvfs(self.board.join("BOARD/GEN"))
        size = room.f_bavail * room.f_frsize + (1 << 30)
        try:
            os.truncate(self.board.join("BOARD/BULLS/N1.BBS"), size)  # sparse: takes no room itself
        except OSError as error:
            self.skipTest("the file system refuses a file of %d bytes: %s" % (size, error))
        results = []
        # A run that starts writing it dies of SIGXFSZ after 1 MiB, rather than fill the disk.
        created = names_created(self.board.join("BOARD/GEN"), lambda: results.append(self.run_kavel(
            "NEWS.CFG", prefix=["prlimit", "--fsize=%d" % (1 << 20)])))
        status, output = results[0]
        self.assertEqual(status, COPY_FAILED_STATUS, output)
        self.assertTrue(output.endswith(COPY_FAILED), output)
        self.assertEqual((self.board.in_place(), self.board.position()), (OLD, "3"))
        self.assertEqual([name for name in created if name != ".kavel.lock"], [])
        self.assertEqual(leftover_temporaries(self.board.join("BOARD/GEN"), (".kavel.lock",)), [])


@harness.not_under_emulator("strace would trace the emulator's system calls, not kavel's")
@unittest.skipUnless(harness.strace_works(), "strace is not installed or may not trace here")
class OpenTest(Board):
    """Every file a run reads is first opened with O_PATH (following links), checked with
    fstat to be a regular file, and only then opened for reading through /proc/self/fd/N: a
    device or FIFO is never opened for reading, not even for a moment."""
    CALL = re.compile(r'^\d+\s+(open|openat)\((?:[^,]*, )?"((?:[^"\\]|\\.)*)", ([A-Z0-9_|]+)'
                      r'.*\) = (-?\d+)(?:<(.*)>)?')

    def opens(self, args):
        """The open and openat calls of a run: (path given, flags, descriptor, what the
        descriptor names)."""
        log = self.board.join("STORE/open.log")
        done = subprocess.run(under_strace() + ["-y", "-o", log, "-e", "trace=open,openat"] +
                              harness.command(args),
                              cwd=self.board.current, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        calls = []
        with open(log) as lines:
            for line in lines:
                found = self.CALL.match(line)
                if found:
                    calls.append((found.group(2), found.group(3).split("|"), int(found.group(4)),
                                  found.group(5)))
        self.assertTrue(calls, "strace logged no open")
        return calls

    def test_sources_opened_for_reading_only_through_o_path(self):
        self.make_board(ROOT_IDS, {})
        real = self.file("STORE/REAL.BBS", b"N1.BBS\r\n")
        self.board.symlink("BOARD/BULLS/N1.BBS", real)
        self.board.symlink("BOARD/BULLS/N1.ANS", "/dev/null")
        fifo = self.board.join("BOARD/BULLS/N1.SCR")
        os.mkfifo(fifo)
        not_files = {"/dev/null", os.path.realpath(fifo)}
        if os.path.exists("/dev/ptmx") and stat.S_ISCHR(os.stat("/dev/ptmx").st_mode):
            self.board.symlink("BOARD/BULLS/N1.SRC", "/dev/ptmx")  # opening it makes a terminal
            not_files |= {"/dev/ptmx", os.path.realpath("/dev/ptmx")}
        calls = self.opens(["NEWS.CFG"])
        read = {os.path.realpath(name) for name in
                (real, self.board.join("BOARD/NEWS.CFG"), self.board.join("BOARD/NEWS.POS"))}
        names_read = {"N1" + extension for extension in VARIANTS} | {"NEWS.CFG", "NEWS.POS",
                                                                     "REAL.BBS"}
        problems = []
        for path, flags, descriptor, named in calls:
            if "O_PATH" in flags or descriptor < 0:
                continue
            call = "%s opened with %s (%s)" % (path, "|".join(flags), named)
            if named in not_files or (named or "").startswith("/dev/pts/"):
                problems.append(call + ": not a regular file")
            elif os.path.basename(path).upper() in names_read:
                problems.append(call + ": by name")
            elif named in read and not re.match(r"^/proc/self/fd/\d+$", path):
                problems.append(call + ": not through /proc/self/fd")
        self.assertEqual(problems, [])
        through_descriptors = {named for path, flags, descriptor, named in calls
                               if "O_PATH" not in flags and descriptor >= 0
                               and re.match(r"^/proc/self/fd/\d+$", path)}
        self.assertEqual(read - through_descriptors, set())
        self.assertEqual(self.board.in_place()[".BBS"], b"N1.BBS\r\n")


@unittest.skipIf(SANITIZED, "an address-space limit cannot work under AddressSanitizer")
@harness.not_under_emulator("an address-space limit would hold the emulator, whose own "
                            "reservations decide what fails")
class MemoryLimitTest(Board):
    """The screen model is capped at 255 x 255 cells, and memory that runs out anywhere, start-up
    included (the console is built before main), ends the run with "Memory allocation error."
    and exit status 1, never with an abort."""
    HUGE = 65535
    SMALL = {".BBS": b"new bbs\r\n", ".ANS": b"new ans\r\n"}

    def reset(self):
        self.put_in_place(OLD)
        self.file("BOARD/NEWS.POS", b"2")

    def limited(self, limit):
        return ["prlimit", "--as=%d" % limit] + harness.command(["NEWS.CFG"])

    def test_huge_terminal(self):
        self.make_board(ROOT_IDS, self.SMALL)
        status, raw, errors = run_on_sized_terminal(self.limited(256 << 20), self.board.current,
                                                    self.HUGE, self.HUGE)
        self.assertEqual(status, 0, errors[-300:])
        for corner in "╔╗╚╝":
            self.assertIn(corner.encode(), raw)
        self.assertIn(b"KAVEL Ver. 1.0", raw)
        self.assertEqual((self.board.in_place(), self.board.position()), (self.SMALL, "3"))

    def test_allocation_failures_from_start_up_on(self):
        self.make_board(ROOT_IDS, self.SMALL)
        # Fine steps where the loader, the console and the first allocations take their turns.
        limits = list(range(1 << 20, 8 << 20, 16 << 10)) + [16 << 20, 64 << 20, 256 << 20]
        problems = []
        for output_to in ("pipe", "huge terminal"):
            outcomes = collections.Counter()
            found = []
            for limit in limits:
                self.reset()
                outcome, problem = self.limited_run(output_to, limit)
                outcomes[outcome] += 1
                if problem:
                    found.append("%d KiB: %s" % (limit >> 10, problem))
            if not outcomes["complete"] or not outcomes["memory"]:
                found.append("the limits should give both the message and a finished run")
            if found:
                problems.append("%s, outcomes %s: %s" % (output_to, dict(outcomes),
                                                         "; ".join(found[:8])))
        self.assertEqual(problems, [])

    def limited_run(self, output_to, limit):
        """One run under an address-space limit: its outcome, and what is wrong with it."""
        if output_to == "pipe":
            done = subprocess.run(self.limited(limit), cwd=self.board.current, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            status, output, errors = done.returncode, done.stdout, done.stderr
            ends_as_told = output.endswith(MEMORY + b"\n")
        else:
            status, output, errors = run_on_sized_terminal(self.limited(limit), self.board.current,
                                                           self.HUGE, self.HUGE)
            # The window lies in the top left corner, and only changed cells are painted: the
            # message must be the last text the screen shows, frame aside.
            screen = pyte.Screen(80, 25)
            pyte.ByteStream(screen).feed(output)
            shown = [text for text in (row.strip(" ╔╗╚╝═║") for row in screen.display) if text]
            ends_as_told = shown[-1:] == [MEMORY.decode()]
        state = (self.board.in_place(), self.board.position())
        left = leftover_temporaries(self.board.join("BOARD/GEN"), (".kavel.lock",))
        if status in (134, -signal.SIGABRT) or b"terminate called" in errors:
            return "abort", "status %d, %r" % (status, errors[-80:])
        if left:
            return "left temporaries", "left %s" % left
        if status == 0:
            return "complete", None if state == (self.SMALL, "3") else "exit 0, no rotation"
        if output == b"":
            outcome = "did not start"
        elif status == 1 and ends_as_told:
            outcome = "memory"
        else:
            return "other ending", "status %d, %r" % (status, output[-80:])
        return outcome, None if state == (OLD, "2") else outcome + ", but the board changed"


if __name__ == "__main__":
    harness.BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
