"""A board in the real DOSBox, rotated from the host while DOSBox runs: what DOS then sees of the
new set, before and after DOSBox's RESCAN. DOSBox runs headless on the board's folder as C:; a
batch file looks at the board and writes what it saw into files on C: that the test reads.
Run as: /usr/bin/python3 test_dosbox.py <path to kavel>. Exits 77 (a skip) where dosbox is not
installed, outside CI; in CI (CI=true) it must run."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import harness

DOSBOX = shutil.which("dosbox")
# Generous: DOSBox starts in about a second and the whole session takes about two.
TIMEOUT = 120
WELCOME = {".BBS": b"Welcome to the board\r\n", ".SCR": b"WELCOME.SCR\r\n"}
RULES = {".BBS": b"The rules of this board, longer\r\n", ".ANS": b"\x1b[1;33mRULES\x1b[0m\r\n"}
# The names DOS is asked about, each with IF EXIST and TYPE.
LOOKED_AT = ("BLT1.BBS", "BLT1.ANS", "BLT1.SCR", "BLT3.BBS", "BLT3.ANS")

# DOSBox's own settings: no window, no sound, no MIDI device, and the full speed of the host.
CONFIG = """[sdl]
output=surface
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[cpu]
cycles=max
"""

# DOSBox lists a folder once and keeps the listing, so IF EXIST never sees a file the host adds;
# a file opened by its name is found. The batch file therefore waits on the host's GO.BAT by
# calling it, until it has set GO.
RUN_BAT = r"""@ECHO OFF
DIR C:\BBS\GEN > C:\SEEN\GEN0.TXT
ECHO ready > C:\SEEN\READY.TXT
:WAIT
CALL C:\GO.BAT
IF NOT "%GO%"=="yes" GOTO WAIT
CALL C:\LOOK.BAT 1
RESCAN
CALL C:\LOOK.BAT 2
DEL C:\BBS\GEN\KAVEL~1.LOC
ATTRIB +R C:\BBS\GEN\BLT1.BBS
ECHO done > C:\SEEN\DONE.TXT
"""


def look_bat():
    """What DOS writes of the board into C:\\SEEN, the time (1 or 2) named by %1."""
    lines = [r"DIR C:\BBS\GEN > C:\SEEN\GEN%1.TXT", r"DIR C:\BBS > C:\SEEN\BBS%1.TXT"]
    for name in LOOKED_AT:
        base, extension = name.split(".")
        lines.append(r"IF EXIST C:\BBS\GEN\%s ECHO %s>> C:\SEEN\EXIST%%1.TXT" % (name, name))
        lines.append(r"TYPE C:\BBS\GEN\%s > C:\SEEN\%s%s.%%1" % (name, base, extension))
    return "\r\n".join(lines) + "\r\n"


def listed(listing):
    """The names in a DIR listing, as NAME.EXT, with their sizes (None for a folder)."""
    found = {}
    for line in listing.decode("ascii").splitlines():
        entry = re.match(r"^(\S+) +(\S{1,3})? +(<DIR>|[\d,]+) +\d\d-\d\d-\d{4} ", line)
        if entry and entry.group(1) not in (".", ".."):
            name = entry.group(1) + ("." + entry.group(2) if entry.group(2) else "")
            found[name] = None if entry.group(3) == "<DIR>" else int(entry.group(3).replace(",", ""))
    return found


def wait_for(path, dosbox, log):
    """Waits until DOSBox has written path; fails when DOSBox ends first or takes too long."""
    given_up = time.monotonic() + TIMEOUT
    while not os.path.exists(path):
        if dosbox.poll() is not None:
            raise AssertionError("DOSBox ended before writing %s:\n%s" % (path, log()))
        if time.monotonic() > given_up:
            raise AssertionError("DOSBox did not write %s in time:\n%s" % (path, log()))
        time.sleep(0.02)


class Session:
    """The board, DOSBox on it, and the host's rotation while DOSBox runs.

    C:\\BBS holds the lists, C:\\BBS\\BULLS the bulletins (WELCOME with .BBS and .SCR, RULES with
    .BBS and .ANS). NEWS.CFG rotates them to C:\\BBS\\GEN\\BLT1; its first run, before DOSBox
    starts, puts WELCOME in place. LOWER.CFG names its destination in lower case, as a sysop
    types it, c:\\bbs\\gen\\blt3, and is run with -C C:\\BBS through the mapping."""

    def __init__(self):
        self.board = harness.Board(lists="c/BBS", source="c/BBS/BULLS",
                                   destination="c/BBS/GEN/BLT1",
                                   folder="/tmp" if os.path.isdir("/tmp") else None)
        self.drive = self.board.join("c")
        self.board.bulletin("WELCOME", WELCOME)
        self.board.bulletin("RULES", RULES)
        self.board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "WELCOME", "RULES"])
        self.board.config(["c:\\bbs\\bulls", "c:\\bbs\\gen\\blt3", "rules"], "LOWER.CFG")
        self.board.folder("c/SEEN")
        self.board.write("c/RUN.BAT", RUN_BAT.replace("\n", "\r\n"))
        self.board.write("c/LOOK.BAT", look_bat())
        self.board.write("dosbox.conf", CONFIG)
        self.board.folder("home")
        self.first = self.kavel("-C", self.board.join("c/BBS"), "NEWS.CFG")
        # Filled in by run(): the host's runs, DOSBox's time, and the board as DOS left it.
        self.rotations = {}
        self.again = None
        self.seconds = None
        self.lock_left = None
        self.mode_after_attrib = None

    def kavel(self, *args):
        status, out, err = self.board.run("-q", "--drive", "C=" + self.drive, *args, cwd="")
        return status, out, err.decode()

    def log(self):
        with open(self.board.join("dosbox.log"), "rb") as log:
            return log.read().decode(errors="replace")[-3000:]

    def run(self):
        """DOSBox runs RUN.BAT, and the host rotates both lists once DOS has listed the folder.
        Its home is the scratch folder, so that no settings of the user's reach it."""
        env = dict(os.environ, HOME=self.board.join("home"), SDL_VIDEODRIVER="dummy",
                   SDL_AUDIODRIVER="dummy")
        started = time.monotonic()
        with open(self.board.join("dosbox.log"), "wb") as log:
            dosbox = subprocess.Popen([DOSBOX, "-conf", self.board.join("dosbox.conf"),
                                       self.board.join("c/RUN.BAT"), "-exit"],
                                      cwd=self.board.path, env=env, stdin=subprocess.DEVNULL,
                                      stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for(self.seen("READY.TXT"), dosbox, self.log)
            self.rotations["NEWS.CFG"] = self.kavel("-C", self.board.join("c/BBS"), "NEWS.CFG")
            self.rotations["LOWER.CFG"] = self.kavel("-C", "C:\\BBS", "LOWER.CFG")
            self.board.write("c/GO.NEW", "SET GO=yes\r\n")
            os.rename(self.board.join("c/GO.NEW"), self.board.join("c/GO.BAT"))
            wait_for(self.seen("DONE.TXT"), dosbox, self.log)
            dosbox.wait(timeout=TIMEOUT)
        finally:
            # DOSBox does not end on SIGTERM while a batch file runs.
            if dosbox.poll() is None:
                dosbox.kill()
                dosbox.wait()
        self.seconds = time.monotonic() - started
        self.lock_left = os.path.lexists(self.board.join("c/BBS/GEN", harness.LOCK_FILE))
        self.mode_after_attrib = os.stat(self.board.join("c/BBS/GEN/BLT1.BBS")).st_mode
        self.again = self.kavel("-C", self.board.join("c/BBS"), "NEWS.CFG")

    def seen(self, name):
        return self.board.join("c/SEEN", name)

    def read_seen(self, name):
        with open(self.seen(name), "rb") as seen:
            return seen.read()

    def existing(self, when):
        """The names IF EXIST found, at that time (1 or 2)."""
        name = "EXIST%d.TXT" % when
        if not os.path.exists(self.seen(name)):
            return set()
        return {line.strip() for line in self.read_seen(name).decode("ascii").splitlines()}

    def typed(self, name, when):
        """What TYPE showed of a name in C:\\BBS\\GEN, at that time (1 or 2)."""
        base, extension = name.split(".")
        return self.read_seen("%s%s.%d" % (base, extension, when))

    def not_found(self, name):
        return ("File C:\\BBS\\GEN\\%s not found.\r\n" % name).encode()


class RunningDosboxTest(unittest.TestCase):
    """What a DOS board in a running DOSBox sees of a rotation made from the host."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        try:
            cls.session.run()
        except BaseException:
            cls.session.board.cleanup()
            raise
        print("DOSBox session: %.2f s" % cls.session.seconds, file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.session.board.cleanup()

    def test_the_rotations_worked(self):
        s = self.session
        for label, (status, out, err) in [("before DOSBox", s.first), ("after DOSBox", s.again)] \
                + sorted(s.rotations.items()):
            with self.subTest(label):
                self.assertEqual((status, out, err), (0, b"", ""))
        self.assertEqual(harness.read_set(s.board.join("c/BBS/GEN"), "BLT1"), WELCOME)

    def test_changed_and_deleted_variants_are_seen_at_once(self):
        """BLT1.BBS holds RULES and BLT1.SCR is gone, for DIR, IF EXIST and TYPE, before any
        RESCAN."""
        s = self.session
        before = listed(s.read_seen("GEN0.TXT"))
        self.assertEqual((before["BLT1.BBS"], before["BLT1.SCR"]),
                         (len(WELCOME[".BBS"]), len(WELCOME[".SCR"])))
        for when in (1, 2):
            with self.subTest(when=when):
                now = listed(s.read_seen("GEN%d.TXT" % when))
                self.assertEqual(now.get("BLT1.BBS"), len(RULES[".BBS"]))
                self.assertNotIn("BLT1.SCR", now)
                self.assertIn("BLT1.BBS", s.existing(when))
                self.assertNotIn("BLT1.SCR", s.existing(when))
                self.assertEqual(s.typed("BLT1.BBS", when), RULES[".BBS"])
                self.assertEqual(s.typed("BLT1.SCR", when), s.not_found("BLT1.SCR"))

    def test_a_new_variant_is_listed_after_rescan(self):
        """BLT1.ANS, which WELCOME lacks, opens by its name at once, but DIR and IF EXIST miss it
        until RESCAN."""
        s = self.session
        self.assertEqual(s.typed("BLT1.ANS", 1), RULES[".ANS"])
        self.assertNotIn("BLT1.ANS", listed(s.read_seen("GEN1.TXT")))
        self.assertNotIn("BLT1.ANS", s.existing(1))
        self.assertEqual(listed(s.read_seen("GEN2.TXT")).get("BLT1.ANS"), len(RULES[".ANS"]))
        self.assertIn("BLT1.ANS", s.existing(2))
        self.assertEqual(s.typed("BLT1.ANS", 2), RULES[".ANS"])

    def test_created_names_are_upper_case(self):
        """A destination line in lower case (c:\\bbs\\gen\\blt3) makes BLT3.BBS and BLT3.ANS on
        the host, as DOS would: DOS opens them by name before RESCAN and lists them after it."""
        s = self.session
        self.assertEqual(s.rotations["LOWER.CFG"], (0, b"", ""))
        self.assertEqual(sorted(name for name in os.listdir(s.board.join("c/BBS/GEN"))
                                if name.upper().startswith("BLT3")), ["BLT3.ANS", "BLT3.BBS"])
        for name, extension in (("BLT3.BBS", ".BBS"), ("BLT3.ANS", ".ANS")):
            with self.subTest(name):
                self.assertEqual(s.typed(name, 1), RULES[extension])
                self.assertEqual(s.typed(name, 2), RULES[extension])
                self.assertIn(name, s.existing(2))

    def test_the_lock_as_dos_sees_it(self):
        """.kavel.lock is KAVEL~1.LOC in DOS, in the destination folder and in the -C folder;
        DOS may delete it, and the next run makes it again and rotates."""
        s = self.session
        for listing in ("GEN0.TXT", "GEN2.TXT", "BBS2.TXT"):
            with self.subTest(listing):
                self.assertEqual(listed(s.read_seen(listing)).get("KAVEL~1.LOC"), 0)
        self.assertFalse(s.lock_left)
        self.assertEqual(s.again[0], 0)
        self.assertTrue(os.path.exists(s.board.join("c/BBS/GEN", harness.LOCK_FILE)))

    def test_the_read_only_attribute_of_dos_changes_nothing(self):
        """ATTRIB +R in DOSBox leaves BLT1.BBS writable on the host, and the next run replaces
        it: only the host's chmod a-w keeps a variant."""
        s = self.session
        self.assertTrue(s.mode_after_attrib & 0o200)
        self.assertEqual(s.again[0], 0)
        self.assertEqual(s.board.read("c/BBS/GEN/BLT1.BBS"), WELCOME[".BBS"])


if __name__ == "__main__":
    harness.BINARY = sys.argv.pop(1)
    if DOSBOX is None:
        if os.environ.get("CI") == "true":
            sys.exit("dosbox is not installed, and in CI this test must run")
        print("skipped: dosbox is not installed (apt-get install dosbox)")
        sys.exit(77)
    unittest.main(verbosity=2)
