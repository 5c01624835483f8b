"""The options end to end: where options end, drive letters mapped to folders (--drive), the
working folder (-C), the exit status and the diagnostics a scheduler sees, -q, --check, and the
example crontab lines and systemd instances. Run as: /usr/bin/python3 test_options.py <path to
kavel>."""
import errno
import os
import re
import shlex
import subprocess
import sys
import unittest

import harness
from harness import NOBODY_IDS, Scratch, read_set, row_text, run_on_terminal

TRY_HELP = "Try 'kavel --help' for more information.\n"
DRIVE_USAGE = "kavel: --drive wants a letter and a folder, as in --drive C=/srv/dosbox/c"
WAIT_USAGE = "kavel: option '--wait' needs a number of seconds, 0 to 86400"
# The board's drive and its lists' folder, named from the scratch folder.
DRIVE = ["--drive", "C=c", "-C", "c/BBS"]
NEWS1 = {".BBS": b"NEWS1.BBS\r\n", ".ANS": b"NEWS1.ANS\r\n"}
NEWS2 = {".BBS": b"NEWS2.BBS\r\n"}
OLD = {".BBS": b"old bbs\r\n", ".SCR": b"old scr\r\n"}
ROOT = os.geteuid() == 0


def host(path):
    """A scratch path as kavel shows it: under wine the scratch folder is on drive Z:."""
    return "Z:" + path.replace("/", "\\") if harness.WINDOWS else path


def rooted(path):
    """A scratch path as a DOS name with a root and no drive letter."""
    return path.replace("/", "\\")


def reason(code):
    """The system's words for an errno: strerror's on POSIX; under wine the system's own
    message, whatever its words."""
    return "[^:]+" if harness.WINDOWS else re.escape(os.strerror(code))


def tree(top):
    """Every folder and file under top, by relative path: None for a folder, bytes for a file."""
    found = {}
    for folder, dirs, files in os.walk(top):
        found[os.path.relpath(folder, top)] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as data:
                found[os.path.relpath(path, top)] = data.read()
    return found


class DriveBoard(harness.Board):
    """A board as DOSBox mounts it: <scratch>/c is drive C:, the lists are in C:\\BBS, the
    bulletins in C:\\BBS\\BULLS (NEWS1 with .BBS and .ANS, NEWS2 with .BBS, NEWS3 with .RIP) and
    the destination C:\\BBS\\GEN\\BLT1 holds an old set (.BBS, .SCR). lower gives the folders
    and files lower-case names on disk; under puts the drive folder further down."""

    def __init__(self, test, lower=False, under=""):
        # A short base, whatever folder the tests run from: some cases write the board's host
        # path as a DOS name, which must stay inside DOS's length limits. (Under wine the usual
        # folder for temporary files lies deep in the build tree.)
        case = str.lower if lower else str
        self.drive = os.path.join(under, "c")
        lists = os.path.join(self.drive, case("BBS"))
        super().__init__(test, lists=lists, source=os.path.join(lists, case("BULLS")),
                         destination=os.path.join(lists, case("GEN"), "BLT1"),
                         folder="/tmp" if os.path.isdir("/tmp") else None)
        self.case = case
        self.populate()

    def populate(self):
        """Writes the board's bulletins, its old set and NEWS.CFG."""
        for data in list(NEWS1.values()) + list(NEWS2.values()):
            self.write(os.path.join(self.source, self.case(data.decode().strip())), data)
        self.write(os.path.join(self.source, self.case("NEWS3.RIP")), "NEWS3.RIP\r\n")
        self.put_in_place(OLD)
        self.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "NEWS1", "NEWS2", "NEWS3"],
                    self.case("NEWS.CFG"))

    def host_path(self, *names):
        """The absolute host path of a name in the board, for the messages."""
        return host(self.join(*names))


def run_board(board, args, cwd="", **options):
    """Runs kavel in the scratch folder (or cwd inside it). Returns (status, stdout, stderr as
    text)."""
    status, out, err = board.run(*args, cwd=cwd, **options)
    # Whatever a name holds, its control bytes reach standard error as glyphs.
    if b"\x1b" in err:
        raise AssertionError("a raw ESC reached standard error: %r" % err)
    return status, out, err.decode()


class BoardTest(unittest.TestCase):
    def board(self, **kwargs):
        return DriveBoard(self, **kwargs)

    def assertLines(self, err, patterns):
        """Standard error holds exactly one line for each pattern, in order."""
        lines = err.splitlines()
        self.assertEqual(len(lines), len(patterns), err)
        for line, pattern in zip(lines, patterns):
            self.assertRegex(line, "^" + pattern + "$")


class OptionSyntaxTest(BoardTest):
    """Options come before the first configuration argument; one that cannot be used ends the
    run at once, with a pointer to --help."""

    def test_options_that_cannot_be_used(self):
        """Unknown options and options without their value: exit 1, two lines on standard error,
        nothing else. Each would rotate the board were the faulty option taken for something."""
        board = self.board()
        run = ["--drive", "C=c", "C:\\BBS\\NEWS.CFG"]
        cases = [
            (["--quiet=yes"] + run, "kavel: unknown option '--quiet=yes'", None),
            (["-q", "--chek"] + run, "kavel: unknown option '--chek'", None),
            (run[:2] + ["-C"], "kavel: option '-C' needs a folder", None),
            (run[:2] + ["--directory"], "kavel: option '--directory' needs a folder", None),
            (["--directory="] + run, "kavel: option '--directory=' needs a folder", None),
            (["-C", "NOWHERE"] + run, "kavel: -C NOWHERE: cannot work there", errno.ENOENT),
            (["--directory=NOWHERE"] + run, "kavel: --directory NOWHERE: cannot work there",
             errno.ENOENT),
            (["--wait"], WAIT_USAGE, None),
            (["--wait", "soon"] + run, WAIT_USAGE, None),
            (["--wait=-1"] + run, WAIT_USAGE, None),
            (["--wait", "1s"] + run, WAIT_USAGE, None),
            (["--wait="] + run, WAIT_USAGE, None),
            (["--wait", "86401"] + run, WAIT_USAGE, None),
            (["--drive"], DRIVE_USAGE, None),
            (["--drive", "C"] + run[2:], DRIVE_USAGE, None),
            (["--drive", "1=c"] + run[2:], DRIVE_USAGE, None),
            (["--drive=CC=c"] + run[2:], DRIVE_USAGE, None),
            (["--drive", "C="] + run[2:], DRIVE_USAGE, None),
            (["--drive", "C=NOWHERE"] + run[2:], "kavel: --drive C=NOWHERE: cannot open the folder",
             errno.ENOENT),
        ]
        before = tree(board.path)
        for args, message, code in cases:
            with self.subTest(args=args):
                status, out, err = run_board(board, args)
                self.assertEqual((status, out), (1, b""))
                because = "" if code is None else ": " + reason(code)
                self.assertRegex(err, "^" + re.escape(message) + because + "\n" +
                                 re.escape(TRY_HELP) + "$")
                self.assertEqual(tree(board.path), before)

    def test_wait_needs_a_number_of_seconds(self):
        """--wait SECONDS or --wait=SECONDS, a whole number of seconds; anything else ends the
        run before it rotates anything."""
        board = self.board()
        run = ["--drive", "C=c", "C:\\BBS\\NEWS.CFG"]
        before = tree(board.path)
        for args in (["--wait"], ["--wait", "-1"] + run, ["--wait=1.5"] + run, ["--wait="] + run,
                     ["--wait", "ten"] + run, ["--wait", "99999999999"] + run):
            with self.subTest(args=args):
                status, out, err = run_board(board, args)
                self.assertEqual((status, out), (1, b""))
                self.assertEqual(err, WAIT_USAGE + "\n" + TRY_HELP)
                self.assertEqual(tree(board.path), before)
        for args in (["--wait", "0"] + run, ["--wait=5"] + run):
            with self.subTest(args=args):
                self.assertEqual(run_board(board, ["-q"] + args)[:2], (0, b""))

    def test_where_the_options_end(self):
        """After "--", after the first configuration argument, and after INFO, an argument that
        begins with "-" is a configuration name: here each names no file, and the run stops
        there without looking at the arguments after it."""
        drive = ["--drive", "C=.."]  # from the lists' folder
        cases = [
            (["-q"] + drive + ["--", "-V", "NEWS.CFG"], "-V", None),
            (["-q"] + drive + ["--", "--", "NEWS.CFG"], "--", None),
            (["-q"] + drive + ["NEWS.CFG", "--check", "-V"], "--check", NEWS1),
            (["-q", "--check"] + drive + ["INFO", "-x", "NEWS.CFG"], "-x", None),
        ]
        for args, name, placed in cases:
            with self.subTest(args=args):
                board = self.board()
                status, out, err = run_board(board, args, cwd=board.lists)
                self.assertEqual((status, out), (1, b""))
                self.assertLines(err, ["kavel: %s: cannot open the configuration file %s: %s"
                                       % (re.escape(name),
                                          re.escape(board.host_path(board.lists, name)),
                                          reason(errno.ENOENT))])
                self.assertEqual(board.in_place(), placed or OLD)


class DriveTest(BoardTest):
    """--drive: a DOS board's own names, drive letters and all, work from the host."""

    def test_the_board_rotates_through_its_drive(self):
        """Whatever the order of --drive and -C, and with the configuration itself named on the
        drive. The folders and files are in lower case on disk: the DOS names find them."""
        cases = [
            ("absolute folders", lambda b: ["--drive", "C=" + b.host_path(b.drive), "-C",
                                            b.host_path(b.lists), "NEWS.CFG"], "c/bbs/NEWS.POS"),
            ("relative drive before -C", lambda b: ["--drive", "C=c", "-C", "c/bbs", "NEWS.CFG"],
             "c/bbs/NEWS.POS"),
            ("relative drive after -C", lambda b: ["-C", "c/bbs", "--drive=C=c", "NEWS.CFG"],
             "c/bbs/NEWS.POS"),
            ("configuration named on the drive",
             lambda b: ["--drive", "c=c", "C:\\BBS\\NEWS.CFG"], "NEWS.POS"),
            ("configuration drive-relative, the current folder off the drive",
             lambda b: ["--drive", "C=c", "c:bbs\\news.cfg"], "news.POS"),
        ]
        for label, args, position in cases:
            with self.subTest(label):
                board = self.board(lower=True)
                status, _, err = run_board(board, args(board))
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(board.in_place(), NEWS1)
                self.assertEqual(board.read(position), b"3")

    def test_names_on_and_off_the_drives(self):
        """Drive-relative names, rooted names without a letter, unmapped drives, no mapping."""
        inside = ["--drive", "C=c", "-C", "c/BBS", "T.CFG"]  # the current folder is on C:
        outside = ["--drive", "C=c", "C:BBS\\T.CFG"]  # it is not: the scratch folder
        plain = "Z:" if harness.WINDOWS else "Q:"  # no mapping: the letter as without one
        cases = [
            ("C:NAME, current folder on C:", "C:BULLS", "C:GEN\\BLT1", inside, 0, None),
            ("C:NAME, current folder off C:", "C:BBS\\BULLS", "C:BBS\\GEN\\BLT1", outside, 0,
             None),
            ("C:NAME is not at C:'s root when the current folder is on C:", "C:BBS\\BULLS",
             "C:GEN\\BLT1", inside, 1, r"the source folder .*BBS.BULLS is not there"),
            ("rooted name on the current drive", "\\BBS\\BULLS", "\\BBS\\GEN\\BLT1", inside, 0,
             None),
            ("rooted name in the host's tree, no drive holding the current folder",
             "{bulls}", "{gen}\\BLT1", outside, 0, None),
            ("rooted host name on the current drive C:", "{bulls}", "C:\\BBS\\GEN\\BLT1",
             inside, 1, "the source folder {bulls on C} is not there"),
            ("source on an unmapped drive", "Q:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", inside, 1,
             r"the source folder Q:\\BBS\\BULLS: drive Q: is not mapped"),
            ("destination on an unmapped drive", "C:\\BBS\\BULLS", "Q:\\BBS\\GEN\\BLT1", inside, 2,
             r"the destination Q:\\BBS\\GEN\\BLT1: drive Q: is not mapped"),
            ("configuration on an unmapped drive", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1",
             ["--drive", "C=c", "Q:\\BBS\\T.CFG"], 1,
             r"cannot open the configuration file: drive Q: is not mapped"),
            ("no mapping", plain + "BULLS", plain + "GEN\\BLT1", ["-C", "c/BBS", "T.CFG"], 0,
             None),
        ]
        for label, source, destination, args, status, problem in cases:
            with self.subTest(label):
                board = self.board()
                names = {"bulls": rooted(board.join(board.source)),
                         "gen": rooted(board.join(board.destination)),
                         "bulls on C": re.escape(host(board.join(board.drive) +
                                                      board.join(board.source)))}
                source, destination = source.format(**names), destination.format(**names)
                if problem is not None:
                    problem = problem.replace("{bulls on C}", names["bulls on C"])
                board.config([source, destination, "NEWS1"], "T.CFG")
                got, _, err = run_board(board, args)
                self.assertEqual(got, status, err)
                if problem is None:
                    self.assertEqual(err, "")
                    self.assertEqual(board.in_place(), NEWS1)
                else:
                    self.assertLines(err, ["kavel: %s: %s" % (re.escape(args[-1]), problem)])
                    self.assertEqual(board.in_place(), OLD)

    def test_dot_dot_stays_on_the_drive(self):
        """A mapped drive is a root, as in DOS: no form of ".." leaves its folder. Each list
        below names C:\\OUTSIDE, reached by a ".." that on the host would climb out of the
        drive's folder into <scratch>/OUTSIDE; the rotation happens on the drive, and the host's
        OUTSIDE stays as it was."""
        on_c = ["--drive", "C=c", "-C", "c/BBS"]  # the current folder is C:\\BBS
        far = "\\.." * 15  # a long chain, within DOS's 65 characters
        cases = [
            ("C:\\..\\", "C:\\..\\OUTSIDE\\BULLS", "C:\\..\\OUTSIDE\\GEN\\BLT1", "NEWS1",
             on_c + ["T.CFG"]),
            ("\\..\\ on the current drive", "\\..\\OUTSIDE\\BULLS", "\\..\\OUTSIDE\\GEN\\BLT1",
             "NEWS1", on_c + ["T.CFG"]),
            ("a long chain", "C:" + far + "\\OUTSIDE\\BULLS", "C:" + far + "\\OUTSIDE\\GEN\\BLT1",
             "NEWS1", on_c + ["T.CFG"]),
            ("C:..\\ from the current folder on C:", "C:..\\..\\OUTSIDE\\BULLS",
             "C:..\\..\\OUTSIDE\\GEN\\BLT1", "NEWS1", on_c + ["T.CFG"]),
            ("a name without a drive, from the current folder on C:", "..\\..\\OUTSIDE\\BULLS",
             "..\\..\\OUTSIDE\\GEN\\BLT1", "NEWS1", on_c + ["T.CFG"]),
            ("a bulletin entry", "C:\\BBS\\BULLS", "C:\\OUTSIDE\\GEN\\BLT1",
             "..\\..\\..\\OUTSIDE\\BULLS\\NEWS1", on_c + ["T.CFG"]),
            # On the host the argument names OUTSIDE's list, which rotates the board's GEN.
            ("a configuration argument", None, None, None,
             ["--drive", "C=c", "C:\\..\\OUTSIDE\\ESC.CFG"]),
        ]
        inside = {".BBS": b"inside\r\n"}
        for label, source, destination, entry, args in cases:
            with self.subTest(label):
                board = self.board()
                for top, text in (("c/OUTSIDE", b"inside\r\n"), ("OUTSIDE", b"outside\r\n")):
                    board.write(top + "/BULLS/NEWS1.BBS", text)
                    board.write(top + "/GEN/.keep", b"")
                board.write("c/OUTSIDE/ESC.CFG",
                                    "C:\\OUTSIDE\\BULLS\r\nC:\\OUTSIDE\\GEN\\BLT1\r\nNEWS1\r\n")
                board.write("OUTSIDE/ESC.CFG",
                                    "C:\\OUTSIDE\\BULLS\r\nC:\\BBS\\GEN\\BLT1\r\nNEWS1\r\n")
                if source is not None:
                    board.config([source, destination, entry], "T.CFG")
                outside = tree(board.join("OUTSIDE"))
                status, _, err = run_board(board, args)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(read_set(board.join("c/OUTSIDE/GEN"), "BLT1"), inside)
                self.assertEqual(tree(board.join("OUTSIDE")), outside)
                self.assertEqual(board.in_place(), OLD)

    def test_names_made_on_a_drive_are_upper_case(self):
        """A file made anew on a mapped drive gets the upper-case name DOS gives it, so a
        running DOSBox finds it; a name found in another case keeps its spelling; without a
        mapping a name is made as written. -C with a mapped drive letter goes through the
        mapping, whichever option comes first."""
        cases = [
            ("a lower-case destination line", DRIVE + ["low.cfg"], [],
             ["BLT3.ANS", "BLT3.BBS"], "c/BBS/LOW.POS"),
            ("a variant found in another case", DRIVE + ["LOW.CFG"], ["blt3.bbs"],
             ["BLT3.ANS", "blt3.bbs"], "c/BBS/LOW.POS"),
            ("-C through the drive", ["-C", "C:\\bbs", "--drive", "C=c", "low.cfg"], [],
             ["BLT3.ANS", "BLT3.BBS"], "c/BBS/LOW.POS"),
            ("no mapping", ["-C", "c/BBS", "low.cfg"], [], ["blt3.ANS", "blt3.BBS"],
             "c/BBS/low.POS"),
        ]
        for label, args, there, made, position in cases:
            with self.subTest(label):
                board = self.board()
                board.config(["bulls", "gen\\blt3", "news1"], "LOW.CFG")
                for name in there:
                    board.write(os.path.join(board.destination, name), b"old\r\n")
                status, _, err = run_board(board, args)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(sorted(name for name in os.listdir(board.join(board.destination))
                                        if name.lower().startswith("blt3")), made)
                self.assertEqual(board.read(position), b"3")

    def test_dos_length_limits_apply_to_the_dos_name(self):
        """A short DOS name for a deep host folder is no name too long."""
        board = self.board(under="d" * 50)
        status, _, err = run_board(board, ["--drive", "C=" + board.host_path(board.drive), "-C",
                                    board.host_path(board.lists), "NEWS.CFG"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(board.in_place(), NEWS1)
        # The same destination named by its host path is past DOS's limits.
        destination = board.host_path(board.destination, "BLT1")
        self.assertTrue(80 < len(destination) <= 126, destination)
        board.config(["BULLS", destination, "NEWS2"], "HOST.CFG")
        status, _, err = run_board(board, ["-C", board.host_path(board.lists), "HOST.CFG"])
        self.assertEqual(status, 2)
        self.assertLines(err, ["kavel: HOST.CFG: destination name too long for DOS: " +
                               re.escape(destination)])
        self.assertEqual(board.in_place(), NEWS1)


class DirectoryTest(BoardTest):
    def test_the_run_works_in_the_folder_given(self):
        """-C, --directory: the lists' relative names and the position file are in the folder
        given, never in the folder kavel was started in."""
        cases = [
            (["-C", "c/BBS"], ""), (["--directory", "c/BBS"], ""),
            (["--directory=.."], "c/BBS/GEN"),
            (["-C", None], "c/BBS/GEN"),
        ]
        for options, cwd in cases:
            with self.subTest(options=options, cwd=cwd):
                board = self.board()
                options = [option or board.host_path(board.lists) for option in options]
                board.config(["BULLS", "GEN\\BLT1", "NEWS1"], "REL.CFG")
                before = os.listdir(board.join(cwd))
                status, _, err = run_board(board, options + ["REL.CFG"], cwd=cwd)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(board.in_place(), NEWS1)
                self.assertEqual(board.read("c/BBS/REL.POS"), b"3")
                if cwd:
                    self.assertEqual(sorted(os.listdir(board.join(cwd))),
                                     sorted(set(before) - {"BLT1.SCR"} |
                                            {"BLT1.ANS", harness.LOCK_FILE}))
                else:
                    self.assertEqual(os.listdir(board.path), before)


class FailureTest(BoardTest):
    """The exit status a scheduler sees and the one line on standard error for each failure."""

    def test_exit_status_and_diagnostics(self):
        """0, 2 when a copy failed and later arguments were still processed, 1 when a run
        stopped; one line for each failure, naming the file looked for by its host path."""
        def looked(board, name):
            return ", ".join(re.escape(board.host_path(board.source, name + extension))
                             for extension in harness.VARIANTS)

        def no_variant(board):
            board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT2", "NOPE"], "NOPE.CFG")

        def read_only(board):
            os.chmod(board.join(board.destination, "BLT1.SCR"), 0o444)

        def no_source(board):
            board.config(["C:\\BBS\\NOWHERE", "C:\\BBS\\GEN\\BLT1", "NEWS1"], "SRC.CFG")

        def empty_source(board):
            os.mkdir(board.join(board.lists, "EMPTY"))
            board.config(["EMPTY", "C:\\BBS\\GEN\\BLT1", "NEWS1"], "SRC.CFG")

        def control_byte(board):
            board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "A\x1bB"], "ESC.CFG")

        def control_bytes_made(board):
            board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\A\x1b[31mB\x01", "NEWS1"], "MADE.CFG")

        def control_byte_position(board):
            harness.skip_under_wine(self, "no file name holds a control byte, so no such list")
            board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "NEWS1"], "P\x1bQ.CFG")

        def drive_in_entry(board):
            board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "C:NEWS1",
                          "X:\\..\\BULLS\\NEWS1"], "DRV.CFG")

        cases = [
            ("rotated", None, ["NEWS.CFG"], 0, lambda b: [], NEWS1),
            # The next list of the call still rotates, from the position the first one left.
            ("bulletin without a variant", no_variant, ["NOPE.CFG", "NEWS.CFG"], 2,
             lambda b: [r"kavel: NOPE\.CFG: bulletin NOPE: no variant found \(looked for %s\)"
                        % looked(b, "NOPE")], NEWS2),
            ("read-only variant the new bulletin lacks", read_only, ["NEWS.CFG"], 2,
             lambda b: [r"kavel: NEWS\.CFG: bulletin NEWS1: %s is read-only: the new bulletin "
                        r"lacks it, and it cannot be deleted"
                        % re.escape(b.host_path(b.destination, "BLT1.SCR"))], OLD),
            ("missing configuration, the next not processed", None,
             ["C:\\BBS\\NONE.CFG", "NEWS.CFG"], 1,
             lambda b: [r"kavel: C:\\BBS\\NONE\.CFG: cannot open the configuration file %s: %s"
                        % (re.escape(b.host_path(b.lists, "NONE.CFG")), reason(errno.ENOENT))], OLD),
            ("a failed copy, then a run that stops", no_variant,
             ["NOPE.CFG", "C:\\BBS\\NONE.CFG"], 1,
             lambda b: [r"kavel: NOPE\.CFG: bulletin NOPE: no variant found \(.*\)",
                        r"kavel: C:\\BBS\\NONE\.CFG: cannot open the configuration file .*"],
             OLD),
            ("missing source folder", no_source, ["SRC.CFG"], 1,
             lambda b: [r"kavel: SRC\.CFG: the source folder %s is not there"
                        % re.escape(b.host_path(b.lists, "NOWHERE"))], OLD),
            # Named relative to the current folder, and shown by its absolute path.
            ("source folder without a file", empty_source, ["SRC.CFG"], 1,
             lambda b: [r"kavel: SRC\.CFG: the source folder %s holds no file"
                        % re.escape(b.host_path(b.lists, "EMPTY"))], OLD),
            ("control bytes in a configuration name", None, ["X\x1b[31mY.CFG"], 1,
             lambda b: [r"kavel: X←\[31mY\.CFG: cannot open the configuration file "
                        r"%s: %s" % (re.escape(b.host_path(b.lists, "X←[31mY.CFG")),
                                     reason(errno.ENOENT))], OLD),
            ("control byte in a bulletin name", control_byte, ["ESC.CFG"], 2,
             lambda b: [r"kavel: ESC\.CFG: bulletin A←B: no variant found \(looked for %s\)"
                        % looked(b, "A←B")], OLD),
            # No name KAVEL would make holds a control byte: neither a destination variant...
            ("control bytes in a destination name", control_bytes_made, ["MADE.CFG"], 2,
             lambda b: [r"kavel: MADE\.CFG: bulletin NEWS1: %s: no DOS name holds a control "
                        r"byte, so none is made" % re.escape(b.host_path(b.destination, "A←[31mB☺.BBS"))],
             OLD),
            # ... nor the position file, which is not written: the run stops after the copy.
            ("control byte in the position file's name", control_byte_position, ["P\x1bQ.CFG"], 1,
             lambda b: [r"kavel: P←Q\.CFG: cannot store the position in %s: no DOS name holds "
                        r"a control byte, so none is made"
                        % re.escape(b.host_path(b.lists, "P←Q.POS"))],
             NEWS1),
            # An entry is a name on the source folder's drive: one with a drive letter of its own
            # is a missing bulletin, whatever the host holds under that name.
            ("a drive letter in an entry", drive_in_entry, ["DRV.CFG"], 2,
             lambda b: [r"kavel: DRV\.CFG: bulletin C:NEWS1: no variant found: an entry names a "
                        r"bulletin on the source folder's drive, never a drive of its own"], OLD),
            ("a drive letter and a way out of the drive in an entry", drive_in_entry,
             ["DRV.CFG", "DRV.CFG"], 2,
             lambda b: [r"kavel: DRV\.CFG: bulletin C:NEWS1: no variant found: .*",
                        r"kavel: DRV\.CFG: bulletin X:\\\.\.\\BULLS\\NEWS1: no variant found: "
                        r"an entry names a bulletin on the source folder's drive, never a drive "
                        r"of its own"], OLD),
        ]
        for label, prepare, args, status, patterns, placed in cases:
            with self.subTest(label):
                board = self.board()
                if prepare is not None:
                    prepare(board)
                # A host name an entry's drive letter could be taken for.
                board.write(os.path.join(board.source, "C:NEWS1.BBS"), b"host's\r\n")
                os.makedirs(board.join(board.source, "X:"), exist_ok=True)
                got, out, err = run_board(board, DRIVE + args)
                self.assertEqual(got, status, err)
                self.assertLines(err, patterns(board))
                self.assertEqual(board.in_place(), placed)
                if status == 2:
                    self.assertIn(b"\nERROR: Unable to copy files!\n", out)

    def test_paths_in_diagnostics_have_one_separator(self):
        """A host path a line names is spelled with the host's own separator throughout, even
        where the configuration or the argument wrote a slash and the run joined a name to a
        folder (backslashes on Windows)."""
        def read_only_position(board):
            board.write(os.path.join(board.lists, "NEWS.POS"), "2", mode=0o444)

        def slashes(board):
            board.config(["C:/BBS/BULLS", "C:/BBS/GEN/BLT2", "NOPE"], "NOPE.CFG")

        def empty_source(board):
            board.write(os.path.join(board.lists, "EMPTY", ".keep"), "")
            board.config(["C:/BBS/EMPTY", "C:/BBS/GEN/BLT1", "NEWS1"], "E.CFG")

        def looked(board):
            names = ", ".join(re.escape(board.host_path(board.source, "NOPE" + extension))
                              for extension in harness.VARIANTS)
            return r"kavel: NOPE\.CFG: bulletin NOPE: no variant found \(looked for %s\)" % names

        def drive_with_slashes(board):
            # The drive's absolute host path as a sysop may write it, with slashes.
            folder = board.host_path(board.drive).replace("\\", "/")
            return ["--drive", "C=" + folder, "-C", "c/BBS", "NOPE.CFG"]

        cases = [
            ("the position file", read_only_position, lambda b: DRIVE + ["NEWS.CFG"], 1,
             lambda b: r"kavel: NEWS\.CFG: cannot store the position in %s: it is read-only"
                       % re.escape(b.host_path(b.lists, "NEWS.POS"))),
            ("folders written with slashes", slashes, lambda b: DRIVE + ["NOPE.CFG"], 2, looked),
            ("a drive's folder written with slashes", slashes, drive_with_slashes, 2, looked),
            ("a folder opened as written with slashes", empty_source, lambda b: DRIVE + ["E.CFG"],
             1, lambda b: r"kavel: E\.CFG: the source folder %s holds no file"
                          % re.escape(b.host_path(b.lists, "EMPTY"))),
            ("a configuration named with slashes", None, lambda b: DRIVE + ["C:/BBS/NONE.CFG"], 1,
             lambda b: r"kavel: C:/BBS/NONE\.CFG: cannot open the configuration file %s: %s"
                       % (re.escape(b.host_path(b.lists, "NONE.CFG")), reason(errno.ENOENT))),
        ]
        for label, prepare, args, status, pattern in cases:
            with self.subTest(label):
                board = self.board()
                if prepare is not None:
                    prepare(board)
                got, _, err = run_board(board, args(board))
                self.assertEqual(got, status, err)
                self.assertLines(err, [pattern(board)])

    def test_one_log_takes_both_streams_in_order(self):
        """Standard output and standard error into one pipe, as the journal or 2>&1 takes them:
        each diagnostic comes after the lines of its own run and before the next run's."""
        board = self.board()
        board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT2", "NOPE"], "NOPE.CFG")
        done = subprocess.run(harness.command(DRIVE + ["NOPE.CFG", "NEWS.CFG", "NONE.CFG"]),
                              cwd=board.path, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 1)
        log = done.stdout.decode().replace("\r\n", "\n").splitlines()
        runs = [at for at, line in enumerate(log) if line.startswith("Attempting to load config")]
        failures = [at for at, line in enumerate(log) if line.startswith("kavel: ")]
        self.assertEqual(len(runs), 3, log)
        self.assertEqual([log[at].split(":")[1] for at in failures], [" NOPE.CFG", " NONE.CFG"],
                         log)
        # NOPE.CFG's line follows its list's echo; NONE.CFG's follows its loader's lines.
        self.assertEqual(log[runs[0] + 1:failures[0]],
                         ["NOPE.CFG", "Reading config file ...", "C:\\BBS\\BULLS",
                          "C:\\BBS\\GEN\\BLT2", "NOPE"])
        self.assertLess(failures[0], runs[1])
        self.assertEqual(log[runs[2]:failures[1]],
                         ["Attempting to load config ", "NONE.CFG",
                          "ERROR : Unable to open config file ", "         NONE.CFG"])
        self.assertEqual(failures[1], len(log) - 1, log)

    def test_what_cannot_be_read_names_the_system_reason(self):
        """A variant that cannot be read fails the copy; a source folder that cannot be listed
        stops the run (it is not one that holds no file). The line gives the system's words."""
        harness.skip_under_wine(self, "root reads every file")
        if not ROOT:
            self.skipTest("needs root to run kavel as another user")
        denied = re.escape(os.strerror(errno.EACCES))
        cases = [
            ("NEWS1.ANS", 2, lambda b: "bulletin NEWS1: cannot read %s: %s"
             % (re.escape(b.host_path(b.source, "NEWS1.ANS")), denied)),
            ("", 1, lambda b: "cannot list the source folder %s: %s"
             % (re.escape(b.host_path(b.source)), denied)),
        ]
        for name, status, line in cases:
            with self.subTest(unreadable=name or "the source folder"):
                board = self.board()
                board.open_to_nobody()
                os.chmod(board.join(board.source, name), 0)
                got, _, err = run_board(board, DRIVE + ["NEWS.CFG"], runner=NOBODY_IDS)
                self.assertEqual(got, status)
                self.assertLines(err, [r"kavel: NEWS\.CFG: " + line(board)])
                self.assertEqual(board.in_place(), OLD)

    def test_empty_configuration_says_so_on_standard_error_only(self):
        """The screen says nothing past the loader's line, as before; standard error says why."""
        board = self.board()
        board.write(os.path.join(board.lists, "EMPTY.CFG"), "\r\n\n\r\n")
        status, out, err = run_board(board, DRIVE + ["C:\\BBS\\EMPTY.CFG"])
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(b"EMPTY.CFG\nReading config file ...\n"), out)
        self.assertLines(err, [r"kavel: C:\\BBS\\EMPTY\.CFG: the configuration file %s holds no "
                               r"entry" % re.escape(board.host_path(board.lists, "EMPTY.CFG"))])

    def test_diagnostics_wait_below_the_frame_on_the_terminal(self):
        """Standard error on the terminal the window is drawn on: the window is drawn exactly as
        with standard error elsewhere, and the lines come below it once the run is done."""
        board = self.board()
        board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT2", "NOPE"], "NOPE.CFG")
        args = DRIVE + ["NOPE.CFG", "C:\\BBS\\NONE.CFG"]
        # A tall terminal: the lines fit below the frame without scrolling it away.
        screen, status, _ = run_on_terminal(args, board.path, rows=40)
        self.assertEqual(status, 1)
        elsewhere, status, _ = run_on_terminal(args, board.path, rows=40,
                                               prefix=("sh", "-c", 'exec "$@" 2>/dev/null', "sh"))
        self.assertEqual(status, 1)
        framed = [row_text(screen, row) for row in range(1, 18)]
        self.assertEqual(framed, [row_text(elsewhere, row) for row in range(1, 18)])
        self.assertIn("ERROR : Unable to open config file", "\n".join(framed))
        lines = [
            "kavel: NOPE.CFG: bulletin NOPE: no variant found (looked for %s)" % ", ".join(
                board.host_path(board.source, "NOPE" + extension) for extension in harness.VARIANTS),
            "kavel: C:\\BBS\\NONE.CFG: cannot open the configuration file %s: " %
            board.host_path(board.lists, "NONE.CFG")]
        rows = "\n".join(row_text(screen, row).rstrip() for row in range(18, 41))
        wrapped = ["\n".join(line[at:at + 80] for at in range(0, len(line), 80)) for line in lines]
        self.assertTrue(rows.startswith(wrapped[0] + "\n" + wrapped[1]), rows)
        self.assertEqual([row_text(elsewhere, row).strip() for row in range(18, 41)], [""] * 23)


class QuietTest(BoardTest):
    def test_quiet_leaves_only_the_diagnostics(self):
        """-q: nothing on standard output, into a pipe or on a terminal; the same diagnostics,
        exit status and files as without it."""
        def no_variant(board):
            board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "NOPE"], "NOPE.CFG")

        cases = [("-q", None, ["NEWS.CFG"], 0), ("--quiet", no_variant, ["NOPE.CFG"], 2),
                 ("-q", None, ["NONE.CFG", "NEWS.CFG"], 1)]
        for quiet, prepare, args, status in cases:
            with self.subTest(quiet=quiet, args=args):
                boards = [self.board() for _ in range(3)]
                for board in boards:
                    if prepare is not None:
                        prepare(board)
                loud, quiet_run = run_board(boards[0], DRIVE + args), run_board(boards[1], [quiet] + DRIVE + args)
                self.assertEqual(loud[0], status)
                self.assertNotEqual(loud[1], b"")
                loud_lines = loud[2].replace(host(boards[0].path),
                                             host(boards[1].path))
                self.assertEqual(quiet_run, (status, b"", loud_lines))
                self.assertEqual(tree(boards[1].path), tree(boards[0].path))
                if harness.WINDOWS:
                    continue  # wine's console adds sequences of its own
                _, got, raw = run_on_terminal([quiet] + DRIVE + args, boards[2].path)
                self.assertEqual(got, status)
                loud_lines = loud[2].replace(host(boards[0].path),
                                             host(boards[2].path))
                self.assertEqual(raw, loud_lines.replace("\n", "\r\n").encode())
                self.assertEqual(tree(boards[2].path), tree(boards[0].path))


class CheckTest(BoardTest):
    """--check: the table of what the next run would do, changing nothing."""

    def table(self, board, shown, mark, name="NEWS.CFG"):
        lines = ["%s (%s)" % (name, board.host_path(board.lists, name)),
                 "  source folder   " + board.host_path(board.source),
                 "  destination     " + board.host_path(board.destination, "BLT1"),
                 "  position file   %s: %s" % (board.host_path(board.lists, "NEWS.POS"), shown),
                 "    entry  bulletin     variants"]
        for entry, bulletin, variants in ((2, "NEWS1", ".BBS .ANS"), (3, "NEWS2", ".BBS"),
                                          (4, "NEWS3", ".RIP")):
            lines.append("%s%-6d %-12s %s" % ("  > " if entry == mark else "    ", entry,
                                              bulletin, variants))
        return "\n".join(lines) + "\n  no problem found\n"

    def test_byte_order_mark_is_read_past_and_shown(self):
        """A list saved as UTF-8 with a byte-order mark (Notepad offers it): its first line is
        the source folder, --check says the mark was there, and the run rotates as without it."""
        board = self.board()
        board.write(os.path.join(board.lists, "NEWS.CFG"), "\ufeffC:\\BBS\\BULLS\r\nC:\\BBS\\GEN\\BLT1\r\n"
                                      "NEWS1\r\nNEWS2\r\nNEWS3\r\n")
        status, out, err = run_board(board, ["--check"] + DRIVE + ["NEWS.CFG"])
        self.assertEqual((status, err), (0, ""))
        lines = self.table(board, "none", 2).splitlines(True)
        lines.insert(1, "  byte-order mark UTF-8 (EF BB BF), read without it\n")
        self.assertEqual(out.decode(), "".join(lines))
        status, out, err = run_board(board, DRIVE + ["NEWS.CFG"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn(b"Reading config file ...\nC:\\BBS\\BULLS\n", out)
        self.assertEqual(board.in_place(), NEWS1)

    def test_table_marks_the_next_bulletin(self):
        """The mark follows the position file: none, a number, one past the end, no number."""
        cases = [(None, [("none", 2)]), ("3", [("3", 3)]), ("4", [("4", 4)]),
                 ("5", [("5", 2)]), ("x", [("no number", 2)]),
                 # Two lists of one call: the second starts where the first's run would leave it.
                 ("4", [("4", 4), ("5", 2)])]
        for stored, tables in cases:
            with self.subTest(stored=stored, lists=len(tables)):
                board = self.board()
                if stored is not None:
                    board.write(os.path.join(board.lists, "NEWS.POS"), stored)
                before = tree(board.path)
                status, out, err = run_board(board, ["--check"] + DRIVE + ["NEWS.CFG"] * len(tables))
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.decode(), "".join(self.table(board, shown, mark)
                                                       for shown, mark in tables))
                self.assertEqual(tree(board.path), before)

    def test_check_agrees_with_the_run(self):
        """For each board, --check and then the run, by the same user with nothing changed in
        between: the same exit status, every problem the run reports listed by --check, and
        nothing changed by the look."""
        source, destination = "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1"
        name = "C:\\BBS\\T.CFG"

        def chmod(path, mode):
            return lambda b: os.chmod(b.join(*path.split("/")), mode)

        def on_small_disk(folder, size, after=None, fill=True):
            """The board's folder on a file system of size bytes, written anew there and, with
            fill, with no room left."""
            def prepare(b):
                harness.small_file_system(self, b.join(folder), size)
                b.populate()
                b.config([source, destination, "NEWS1"], "T.CFG")
                if after is not None:
                    after(b)
                if fill:
                    out = os.open(b.join(folder, "FILL"), os.O_WRONLY | os.O_CREAT)
                    try:
                        while os.write(out, b"\0" * 4096) > 0:
                            pass
                    except OSError:
                        pass
                    finally:
                        os.close(out)
            return prepare

        def lf_bulletin(b):
            b.write(os.path.join(b.source, "NEWS1.BBS"), b"\n" * 40000)

        def root_owned_lists(b):
            # The board user may write the bulletins' folders, but not the list's folder and
            # its position file, which root owns.
            b.write(os.path.join(b.lists, "T.POS"), "2")
            os.chmod(b.join(b.lists), 0o755)

        def immutable_lacking(b):
            harness.skip_under_wine(self, "Windows cannot tell without trying whether a file "
                                    "may be deleted")
            lacking = b.join(b.destination, "BLT1.SCR")
            done = subprocess.run(["chattr", "+i", lacking], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                self.skipTest("this file system keeps no immutable files: %s" % done.stdout)
            self.addCleanup(subprocess.run, ["chattr", "-i", lacking])

        def folder_for(variant):
            return lambda b: os.mkdir(b.join(b.destination, "BLT1" + variant))

        rows = [
            # label, configuration lines (None: no T.CFG), prepare, run as nobody, status,
            # what --check must say (a pattern of one problem, or None for none at all)
            ("a clean board", [source, destination, "NEWS1"], None, False, 0, None),
            ("a typo in the configuration's name", None, None, False, 1,
             "cannot open the configuration file .*T.CFG"),
            ("a read-only variant the bulletin has", [source, destination, "NEWS1"],
             chmod("c/BBS/GEN/BLT1.BBS", 0o444), False, 2, r".*BLT1\.BBS is read-only"),
            ("a read-only variant the bulletin lacks", [source, destination, "NEWS1"],
             chmod("c/BBS/GEN/BLT1.SCR", 0o444), False, 2,
             r".*BLT1\.SCR is read-only: the new bulletin lacks it"),
            ("a missing source folder", ["C:\\BBS\\NOWHERE", destination, "NEWS1"], None, False,
             1, "the source folder .*NOWHERE is not there"),
            ("a destination name too long", [source, "C:\\BBS\\GEN\\LONGNAME9", "NEWS1"], None,
             False, 2, r"destination name too long for DOS: C:\\BBS\\GEN\\LONGNAME9"),
            ("an unmapped drive in the source line", ["Q:\\BULLS", destination, "NEWS1"], None,
             False, 1, r"the source folder Q:\\BULLS: drive Q: is not mapped"),
            ("an unmapped drive in the destination line", [source, "Q:\\GEN\\BLT6", "NEWS1"],
             None, False, 2, r"entry 2, the destination Q:\\GEN\\BLT6: drive Q: is not mapped"),
            ("a drive letter in a bulletin line", [source, destination, "Q:NEWS1"], None, False,
             2, r"entry 2, bulletin Q:NEWS1: no variant found: an entry names a bulletin on the "
             r"source folder's drive"),
            ("the configuration named on an unmapped drive", [source, destination, "NEWS1"],
             None, False, 1, r"cannot open the configuration file: drive Q: is not mapped",
             "Q:\\BBS\\T.CFG"),
            ("a bulletin whose variants are their own destination",
             [source, "C:\\BBS\\BULLS\\NEWS1", "NEWS1"], None, False, 2,
             r"entry 2, bulletin NEWS1: .*NEWS1\.BBS is its own destination; left as it is"),
            ("the due bulletin without a variant", [source, destination, "NOPE"], None, False, 2,
             r"entry 2, bulletin NOPE: no variant found \(looked for .*NOPE\.RIP\)"),
            ("a later bulletin without a variant", [source, destination, "NEWS1", "NOPE"], None,
             False, 0, r"entry 3, bulletin NOPE: no variant found .*"),
            ("terminal escapes in an entry", [source, destination, "EVIL\x1b]0;PWNED\x07\x1b[2J"],
             None, False, 2, r"entry 2, bulletin EVIL←\]0;PWNED•←\[2J: no variant found"),
            ("a destination variant that is a folder", [source, destination, "NEWS1"],
             folder_for(".ANS"), False, 2, r"entry 2, bulletin NEWS1: .*BLT1\.ANS is not a file"),
            ("a folder where a variant the bulletin lacks is", [source, destination, "NEWS1"],
             folder_for(".RIP"), False, 2,
             r"entry 2, bulletin NEWS1: .*BLT1\.RIP is not a file: the new bulletin lacks it"),
            ("an immutable variant the bulletin lacks", [source, destination, "NEWS1"],
             immutable_lacking, False, 2,
             r".*BLT1\.SCR: the new bulletin lacks it, and it cannot be deleted: " +
             reason(errno.EPERM)),
            ("a full disk under the destination", None, on_small_disk("c/BBS/GEN", 64 << 10),
             False, 2, r"entry 2, bulletin NEWS1: not enough free room for it in .*GEN"),
            ("a full disk under the whole board", None, on_small_disk("c", 256 << 10), False, 1,
             r"cannot store the position in .*T\.POS: not enough free room"),
            ("a bulletin of LF lines that doubles past the free room", None,
             on_small_disk("c/BBS/GEN", 64 << 10, lf_bulletin, fill=False), False, 2,
             r"entry 2, bulletin NEWS1: not enough free room for it in .*GEN"),
            ("as root, a folder others may write", [source, destination, "NEWS1"],
             chmod("c/BBS/GEN", 0o777), False, 1,
             "refusing .*GEN: running as root, KAVEL does not use what other users may write"),
            ("a source variant the runner cannot read", [source, destination, "NEWS1"],
             chmod("c/BBS/BULLS/NEWS1.ANS", 0), True, 2,
             r"entry 2, bulletin NEWS1: cannot read .*NEWS1\.ANS: " + reason(errno.EACCES)),
            ("a destination folder the runner cannot write", [source, destination, "NEWS1"],
             chmod("c/BBS/GEN", 0o555), True, 2,
             r"entry 2, bulletin NEWS1: cannot make a file in .*GEN: " + reason(errno.EACCES)),
            ("the board user on a list folder root owns", [source, destination, "NEWS1"],
             root_owned_lists, True, 1,
             r"cannot store the position in .*T\.POS: " + reason(errno.EACCES)),
        ]
        for label, lines, prepare, nobody, status, problem, *argument in rows:
            # The configuration's name as the row gives it, else the board's own.
            config = argument[0] if argument else name
            with self.subTest(label):
                if nobody or label.startswith("as root"):
                    harness.skip_under_wine(self, "every run there is one user's")
                    if not ROOT:
                        self.skipTest("needs root")
                board = self.board()
                if lines is not None:
                    board.config(lines, "T.CFG")
                if nobody:
                    board.open_to_nobody()
                if prepare is not None:
                    prepare(board)
                before = tree(board.path)

                def run(*options):
                    return run_board(board, list(options) + DRIVE + [config],
                                     runner=NOBODY_IDS if nobody else None)

                looked, table, _ = run("--check")
                # Every byte of a name is its glyph, on standard output as on standard error.
                self.assertFalse(set(table) & {0x1b, 0x07}, table)
                quiet, nothing, listed = run("--check", "-q")
                self.assertEqual(tree(board.path), before)
                self.assertEqual((quiet, nothing), (looked, b""))
                listed = [line[len("kavel: %s: " % config):] for line in listed.splitlines()]
                self.assertEqual(["  problem: " + line for line in listed],
                                 [line for line in table.decode().splitlines()
                                  if line.startswith("  problem: ")])
                if problem is None:
                    self.assertEqual(listed, [])
                else:
                    self.assertTrue(any(re.match(problem, line) for line in listed),
                                    (problem, listed))
                ran, _, reported = run("-q")
                self.assertEqual((looked, ran), (status, status), (listed, reported))
                for line in reported.splitlines():
                    text = line[len("kavel: %s: " % config):]
                    self.assertTrue(any(text in problem for problem in listed), (text, listed))

    def test_keywords_and_lone_dash_as_the_run_takes_them(self):
        """Each of the three keywords is skipped by --check as the run shows it and goes on; a
        lone "-" is a configuration's name, not an option."""
        for args, status in ((["INFO", "NEWS.CFG"], 0), (["Info", "NEWS.CFG"], 0),
                             (["info", "NEWS.CFG"], 0), (["-"], 1), (["NEWS.CFG", "-"], 1)):
            with self.subTest(args=args):
                board = self.board()
                looked, _, err = run_board(board, ["--check", "-q"] + DRIVE + args)
                self.assertEqual(looked, status, err)
                if status == 1:
                    self.assertRegex(err, r"^kavel: -: cannot open the configuration file .*[/\\]-: ")

    def test_check_leaves_every_file_and_time_stamp(self):
        """Every file's and folder's bytes, modification and access times stay, and no file is
        made: a look at a board must not show up in its backups or its nodes' listings."""
        board = self.board()
        board.config(["C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "NOPE"], "NOPE.CFG")
        board.write(os.path.join(board.lists, "NEWS.POS"), "3")
        top = board.path
        before = tree(top)
        # Every time stamp in the past, each access older than the last change, so that any
        # read or listing would move it (relatime moves an access time older than the change).
        old = (1_600_000_000 * 10**9, 1_600_000_100 * 10**9)
        for path in before:
            os.utime(os.path.join(top, path), ns=old, follow_symlinks=False)
        for args in (["--check"], ["--check", "-q"]):
            status, _, _ = run_board(board, args + DRIVE + ["NEWS.CFG", "NOPE.CFG", "NEWS.CFG"])
            self.assertEqual(status, 2)
        stamps = {path: os.lstat(os.path.join(top, path)) for path in before}
        self.assertEqual({path: stamp.st_mtime_ns for path, stamp in stamps.items()},
                         dict.fromkeys(before, old[1]))
        with self.subTest("access times"):
            harness.skip_under_wine(self, "the system notes every read, whatever kavel asks")
            elsewhere = Scratch()
            self.addCleanup(elsewhere.cleanup)
            probe = elsewhere.write("PROBE", "")
            os.utime(probe, ns=old)
            with open(probe, "rb") as data:
                data.read()
            if os.stat(probe).st_atime_ns == old[0]:
                self.skipTest("this file system notes no reads (noatime)")
            self.assertEqual({path: stamp.st_atime_ns for path, stamp in stamps.items()},
                             dict.fromkeys(before, old[0]))
        self.assertEqual(tree(top), before)  # no new file, not even a lock file

    def test_check_takes_no_lock(self):
        """Another run holds the locks of the current folder and the destination folder: a run
        would wait for it, a look does not."""
        harness.skip_under_wine(self, "a POSIX lock cannot reach kavel.exe")
        board = self.board()
        held = [harness.hold_folder_lock(board.join(folder))
                for folder in (board.lists, board.destination)]
        try:
            status, out, err = run_board(board, ["--check"] + DRIVE + ["NEWS.CFG"], timeout=30)
        finally:
            for descriptor in held:
                os.close(descriptor)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.decode(), self.table(board, "none", 2))


class ScheduleExamplesTest(unittest.TestCase):
    """The examples a sysop copies: each crontab line as cron's sh runs it with the example's
    PATH, and each list's systemd instance as its unit and environment file start kavel, on two
    nights, with the examples' folders moved into a scratch board. Every list rotates on its own
    position, and a quiet run prints nothing, so cron mails nothing."""

    EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
    # The examples' boards: one that lives on the host, one that DOSBox mounts as drive C:.
    HOST, DOSBOX = "/srv/bbs", "/srv/dosbox/c"

    def example(self, name):
        with open(os.path.join(self.EXAMPLES, name)) as text:
            return [line.strip() for line in text if line.strip()]

    def make_board(self, scratch):
        """Both boards with the lists NEWS and FILES, two bulletins each."""
        for top, lists, prefix in (("host", "", ""), ("c", "BBS", "C:\\BBS\\")):
            for list_name, folder, destination, names in (
                    ("NEWS", "BULLS", "BLT1", ("N1", "N2")),
                    ("FILES", "FILES", "FILES", ("F1", "F2"))):
                scratch.write(os.path.join(top, lists, list_name + ".CFG"), "\r\n".join(
                    [prefix + folder, prefix + "GEN\\" + destination] + list(names)) + "\r\n")
                for name in names:
                    scratch.write(os.path.join(top, lists, folder, name + ".BBS"), name + "\r\n")
            os.mkdir(scratch.join(top, lists, "GEN"))

    def moved(self, text, scratch):
        return text.replace(self.DOSBOX, scratch.join("c")).replace(self.HOST, scratch.join("host"))

    def rotates(self, commands, lists, env):
        """Runs the commands (each an argument list) on two nights in a fresh board; lists maps
        each list the commands rotate to its lists' folder in the board."""
        board, elsewhere = Scratch(), Scratch()
        for scratch in (board, elsewhere):
            self.addCleanup(scratch.cleanup)
        self.make_board(board)
        for night, (news, files, stored) in enumerate((("N1", "F1", b"3"), ("N2", "F2", b"4"))):
            for args in commands:
                done = subprocess.run([self.moved(word, board) for word in args],
                                      cwd=elsewhere.path, env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b""), args)
                if "-q" in args or "sh" == args[0]:
                    self.assertEqual(done.stdout, b"")
            for list_name, folder in lists.items():
                bulletin, destination = (news, "BLT1") if list_name == "NEWS" else (files, "FILES")
                self.assertEqual(board.read(os.path.join(folder, "GEN", destination + ".BBS")),
                                 (bulletin + "\r\n").encode(), night)
                self.assertEqual(board.read(os.path.join(folder, list_name + ".POS")), stored)
        self.assertEqual(os.listdir(elsewhere.path), [])

    def kavel_on_path(self, path):
        """An environment whose PATH finds kavel (the binary's own folder, or a starter through
        the emulator) before path."""
        binary = os.path.abspath(harness.BINARY)
        if harness.EMULATOR or os.path.basename(binary) != "kavel":
            tools = Scratch()
            self.addCleanup(tools.cleanup)
            starter = tools.write("kavel", "#!/bin/sh\nexec %s \"$@\"\n" % " ".join(
                shlex.quote(word) for word in harness.command([], binary)), mode=0o755)
            found_in = os.path.dirname(starter)
        else:
            found_in = os.path.dirname(binary)
        return dict(os.environ, PATH=found_in + ":" + path)

    def test_crontab_lines(self):
        """The host board's line, and the DOSBox board's (a comment until the sysop takes it in
        place of the other), with --drive and absolute folders."""
        lines = self.example("kavel.crontab")
        env = self.kavel_on_path([line for line in lines if line.startswith("PATH=")][-1][5:])
        jobs = [line.lstrip("#").split(None, 5)[5] for line in lines
                if re.match(r"#?[0-9]+ [0-9]+ ", line)]
        self.assertEqual(len(jobs), 2, jobs)
        for job, board in zip(jobs, (self.HOST, self.DOSBOX)):
            with self.subTest(job=job):
                self.assertIn(board, job)
                self.assertNotIn("~", job)
                folder = "host" if board == self.HOST else os.path.join("c", "BBS")
                self.rotates([["sh", "-c", job]], {"NEWS": folder, "FILES": folder}, env)

    def test_systemd_instances(self):
        """kavel@NEWS.service with each example environment file: its ExecStart, the variable
        split at blanks as systemd splits an unbraced $KAVEL_ARGS."""
        harness.skip_under_wine(self, "systemd starts only the Linux program")
        exec_start = [line for line in self.example("kavel@.service")
                      if line.startswith("ExecStart=")]
        self.assertEqual(exec_start, ["ExecStart=kavel $KAVEL_ARGS"])
        env = self.kavel_on_path("/usr/bin:/bin")
        for conf, folder in (("NEWS.conf", "host"), ("DOSBOX.conf", os.path.join("c", "BBS"))):
            with self.subTest(conf=conf):
                settings = dict(line.split("=", 1) for line in self.example(conf)
                                if not line.startswith("#"))
                self.assertEqual(list(settings), ["KAVEL_ARGS"])
                args = ["kavel"] + settings["KAVEL_ARGS"].split()
                self.rotates([args], {"NEWS": folder}, env)


if __name__ == "__main__":
    harness.BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
