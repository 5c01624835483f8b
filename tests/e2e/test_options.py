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
from harness import (UNPRIVILEGED, Scratch, binary_for_nobody, read_set, row_text,
                     run_on_terminal, run_plain_with_errors)

TRY_HELP = "Try 'kavel --help' for more information.\n"
DRIVE_USAGE = "kavel: --drive wants a letter and a folder, as in --drive C=/srv/dosbox/c"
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


class Board:
    """A board as DOSBox mounts it: <scratch>/c is drive C:, the lists are in C:\\BBS, the
    bulletins in C:\\BBS\\BULLS (NEWS1 with .BBS and .ANS, NEWS2 with .BBS, NEWS3 with .RIP) and
    the destination C:\\BBS\\GEN\\BLT1 holds an old set (.BBS, .SCR). lower gives the folders
    and files lower-case names on disk; under puts the drive folder further down."""

    def __init__(self, lower=False, under=""):
        # A short base, whatever folder the tests run from: some cases write the board's host
        # path as a DOS name, which must stay inside DOS's length limits. (Under wine the usual
        # folder for temporary files lies deep in the build tree.)
        self.scratch = Scratch(folder="/tmp" if os.path.isdir("/tmp") else None)
        case = str.lower if lower else str
        self.drive = os.path.join(under, "c")
        self.lists = os.path.join(self.drive, case("BBS"))
        self.bulls = os.path.join(self.lists, case("BULLS"))
        self.gen = os.path.join(self.lists, case("GEN"))
        for data in list(NEWS1.values()) + list(NEWS2.values()):
            self.scratch.write(os.path.join(self.bulls, case(data.decode().strip())), data)
        self.scratch.write(os.path.join(self.bulls, case("NEWS3.RIP")), "NEWS3.RIP\r\n")
        for extension, data in OLD.items():
            self.scratch.write(os.path.join(self.gen, "BLT1" + extension), data)
        self.config(case("NEWS.CFG"), "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "NEWS1", "NEWS2",
                    "NEWS3")

    def config(self, name, *lines, text=None):
        self.scratch.write(os.path.join(self.lists, name),
                           text if text is not None else "\r\n".join(lines) + "\r\n")

    def path(self, *names):
        """The absolute host path of a name in the board, for the messages."""
        return host(self.scratch.join(*names))

    def placed(self):
        return read_set(self.scratch.join(self.gen), "BLT1")

    def run(self, args, cwd="", nobody=False, **kwargs):
        """Runs kavel in the scratch folder (or cwd inside it). Returns (status, stdout, stderr
        as text)."""
        prefix, binary = (), None
        if nobody:
            self.scratch.open_to_nobody()
            prefix, binary = UNPRIVILEGED, binary_for_nobody(self.scratch)
        status, out, err = run_plain_with_errors(args, self.scratch.join(cwd), prefix, binary,
                                                 **kwargs)
        # Whatever a name holds, its control bytes reach standard error as glyphs.
        if b"\x1b" in err:
            raise AssertionError("a raw ESC reached standard error: %r" % err)
        return status, out, err.decode()

    def cleanup(self):
        self.scratch.cleanup()


class BoardTest(unittest.TestCase):
    def board(self, **kwargs):
        board = Board(**kwargs)
        self.addCleanup(board.cleanup)
        return board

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
            (["--drive"], DRIVE_USAGE, None),
            (["--drive", "C"] + run[2:], DRIVE_USAGE, None),
            (["--drive", "1=c"] + run[2:], DRIVE_USAGE, None),
            (["--drive=CC=c"] + run[2:], DRIVE_USAGE, None),
            (["--drive", "C="] + run[2:], DRIVE_USAGE, None),
            (["--drive", "C=NOWHERE"] + run[2:], "kavel: --drive C=NOWHERE: cannot open the folder",
             errno.ENOENT),
        ]
        before = tree(board.scratch.path)
        for args, message, code in cases:
            with self.subTest(args=args):
                status, out, err = board.run(args)
                self.assertEqual((status, out), (1, b""))
                because = "" if code is None else ": " + reason(code)
                self.assertRegex(err, "^" + re.escape(message) + because + "\n" +
                                 re.escape(TRY_HELP) + "$")
                self.assertEqual(tree(board.scratch.path), before)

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
                status, out, err = board.run(args, cwd=board.lists)
                self.assertEqual((status, out), (1, b""))
                self.assertLines(err, ["kavel: %s: cannot open the configuration file %s: %s"
                                       % (re.escape(name),
                                          re.escape(board.path(board.lists, name)),
                                          reason(errno.ENOENT))])
                self.assertEqual(board.placed(), placed or OLD)


class DriveTest(BoardTest):
    """--drive: a DOS board's own names, drive letters and all, work from the host."""

    def test_the_board_rotates_through_its_drive(self):
        """Whatever the order of --drive and -C, and with the configuration itself named on the
        drive. The folders and files are in lower case on disk: the DOS names find them."""
        cases = [
            ("absolute folders", lambda b: ["--drive", "C=" + b.path(b.drive), "-C",
                                            b.path(b.lists), "NEWS.CFG"], "c/bbs/NEWS.POS"),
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
                status, _, err = board.run(args(board))
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(board.placed(), NEWS1)
                self.assertEqual(board.scratch.read(position), b"3")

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
             r"bulletin NEWS1: drive Q: is not mapped"),
            ("configuration on an unmapped drive", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1",
             ["--drive", "C=c", "Q:\\BBS\\T.CFG"], 1,
             r"cannot open the configuration file: drive Q: is not mapped"),
            ("no mapping", plain + "BULLS", plain + "GEN\\BLT1", ["-C", "c/BBS", "T.CFG"], 0,
             None),
        ]
        for label, source, destination, args, status, problem in cases:
            with self.subTest(label):
                board = self.board()
                names = {"bulls": rooted(board.scratch.join(board.bulls)),
                         "gen": rooted(board.scratch.join(board.gen)),
                         "bulls on C": re.escape(host(board.scratch.join(board.drive) +
                                                      board.scratch.join(board.bulls)))}
                source, destination = source.format(**names), destination.format(**names)
                if problem is not None:
                    problem = problem.replace("{bulls on C}", names["bulls on C"])
                board.config("T.CFG", source, destination, "NEWS1")
                got, _, err = board.run(args)
                self.assertEqual(got, status, err)
                if problem is None:
                    self.assertEqual(err, "")
                    self.assertEqual(board.placed(), NEWS1)
                else:
                    self.assertLines(err, ["kavel: %s: %s" % (re.escape(args[-1]), problem)])
                    self.assertEqual(board.placed(), OLD)

    def test_dos_length_limits_apply_to_the_dos_name(self):
        """A short DOS name for a deep host folder is no name too long."""
        board = self.board(under="d" * 50)
        status, _, err = board.run(["--drive", "C=" + board.path(board.drive), "-C",
                                    board.path(board.lists), "NEWS.CFG"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(board.placed(), NEWS1)
        # The same destination named by its host path is past DOS's limits.
        destination = board.path(board.gen, "BLT1")
        self.assertTrue(80 < len(destination) <= 126, destination)
        board.config("HOST.CFG", "BULLS", destination, "NEWS2")
        status, _, err = board.run(["-C", board.path(board.lists), "HOST.CFG"])
        self.assertEqual(status, 2)
        self.assertLines(err, ["kavel: HOST.CFG: destination name too long for DOS: " +
                               re.escape(destination)])
        self.assertEqual(board.placed(), NEWS1)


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
                options = [option or board.path(board.lists) for option in options]
                board.config("REL.CFG", "BULLS", "GEN\\BLT1", "NEWS1")
                before = os.listdir(board.scratch.join(cwd))
                status, _, err = board.run(options + ["REL.CFG"], cwd=cwd)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(board.placed(), NEWS1)
                self.assertEqual(board.scratch.read("c/BBS/REL.POS"), b"3")
                if cwd:
                    self.assertEqual(sorted(os.listdir(board.scratch.join(cwd))),
                                     sorted(set(before) - {"BLT1.SCR"} |
                                            {"BLT1.ANS", harness.LOCK_FILE}))
                else:
                    self.assertEqual(os.listdir(board.scratch.path), before)


class FailureTest(BoardTest):
    """The exit status a scheduler sees and the one line on standard error for each failure."""

    def test_exit_status_and_diagnostics(self):
        """0, 2 when a copy failed and later arguments were still processed, 1 when a run
        stopped; one line for each failure, naming the file looked for by its host path."""
        def looked(board, name):
            return ", ".join(re.escape(board.path(board.bulls, name + extension))
                             for extension in harness.VARIANTS)

        def no_variant(board):
            board.config("NOPE.CFG", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT2", "NOPE")

        def read_only(board):
            os.chmod(board.scratch.join(board.gen, "BLT1.SCR"), 0o444)

        def no_source(board):
            board.config("SRC.CFG", "C:\\BBS\\NOWHERE", "C:\\BBS\\GEN\\BLT1", "NEWS1")

        def empty_source(board):
            os.mkdir(board.scratch.join(board.lists, "EMPTY"))
            board.config("SRC.CFG", "EMPTY", "C:\\BBS\\GEN\\BLT1", "NEWS1")

        def control_byte(board):
            board.config("ESC.CFG", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "A\x1bB")

        cases = [
            ("rotated", None, ["NEWS.CFG"], 0, lambda b: [], NEWS1),
            # The next list of the call still rotates, from the position the first one left.
            ("bulletin without a variant", no_variant, ["NOPE.CFG", "NEWS.CFG"], 2,
             lambda b: [r"kavel: NOPE\.CFG: bulletin NOPE: no variant found \(looked for %s\)"
                        % looked(b, "NOPE")], NEWS2),
            ("read-only variant the new bulletin lacks", read_only, ["NEWS.CFG"], 2,
             lambda b: [r"kavel: NEWS\.CFG: bulletin NEWS1: %s is read-only: the new bulletin "
                        r"lacks it, and it cannot be deleted"
                        % re.escape(b.path(b.gen, "BLT1.SCR"))], OLD),
            ("missing configuration, the next not processed", None,
             ["C:\\BBS\\NONE.CFG", "NEWS.CFG"], 1,
             lambda b: [r"kavel: C:\\BBS\\NONE\.CFG: cannot open the configuration file %s: %s"
                        % (re.escape(b.path(b.lists, "NONE.CFG")), reason(errno.ENOENT))], OLD),
            ("a failed copy, then a run that stops", no_variant,
             ["NOPE.CFG", "C:\\BBS\\NONE.CFG"], 1,
             lambda b: [r"kavel: NOPE\.CFG: bulletin NOPE: no variant found \(.*\)",
                        r"kavel: C:\\BBS\\NONE\.CFG: cannot open the configuration file .*"],
             OLD),
            ("missing source folder", no_source, ["SRC.CFG"], 1,
             lambda b: [r"kavel: SRC\.CFG: the source folder %s is not there"
                        % re.escape(b.path(b.lists, "NOWHERE"))], OLD),
            # Named relative to the current folder, and shown by its absolute path.
            ("source folder without a file", empty_source, ["SRC.CFG"], 1,
             lambda b: [r"kavel: SRC\.CFG: the source folder %s holds no file"
                        % re.escape(b.path(b.lists, "EMPTY"))], OLD),
            ("control bytes in a configuration name", None, ["X\x1b[31mY.CFG"], 1,
             lambda b: [r"kavel: X←\[31mY\.CFG: cannot open the configuration file "
                        r"%s: %s" % (re.escape(b.path(b.lists, "X←[31mY.CFG")),
                                     reason(errno.ENOENT))], OLD),
            ("control byte in a bulletin name", control_byte, ["ESC.CFG"], 2,
             lambda b: [r"kavel: ESC\.CFG: bulletin A←B: no variant found \(looked for %s\)"
                        % looked(b, "A←B")], OLD),
        ]
        for label, prepare, args, status, patterns, placed in cases:
            with self.subTest(label):
                board = self.board()
                if prepare is not None:
                    prepare(board)
                got, out, err = board.run(DRIVE + args)
                self.assertEqual(got, status, err)
                self.assertLines(err, patterns(board))
                self.assertEqual(board.placed(), placed)
                if status == 2:
                    self.assertIn(b"\nERROR: Unable to copy files!\n", out)

    def test_one_log_takes_both_streams_in_order(self):
        """Standard output and standard error into one pipe, as the journal or 2>&1 takes them:
        each diagnostic comes after the lines of its own run and before the next run's."""
        board = self.board()
        board.config("NOPE.CFG", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT2", "NOPE")
        done = subprocess.run(harness.command(DRIVE + ["NOPE.CFG", "NEWS.CFG", "NONE.CFG"]),
                              cwd=board.scratch.path, stdout=subprocess.PIPE,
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
             % (re.escape(b.path(b.bulls, "NEWS1.ANS")), denied)),
            ("", 1, lambda b: "cannot list the source folder %s: %s"
             % (re.escape(b.path(b.bulls)), denied)),
        ]
        for name, status, line in cases:
            with self.subTest(unreadable=name or "the source folder"):
                board = self.board()
                board.scratch.open_to_nobody()
                os.chmod(board.scratch.join(board.bulls, name), 0)
                got, _, err = run_plain_with_errors(DRIVE + ["NEWS.CFG"], board.scratch.path,
                                                    UNPRIVILEGED, binary_for_nobody(board.scratch))
                self.assertEqual(got, status)
                self.assertLines(err.decode(), [r"kavel: NEWS\.CFG: " + line(board)])
                self.assertEqual(board.placed(), OLD)

    def test_empty_configuration_says_so_on_standard_error_only(self):
        """The screen says nothing past the loader's line, as before; standard error says why."""
        board = self.board()
        board.config("EMPTY.CFG", text="\r\n\n\r\n")
        status, out, err = board.run(DRIVE + ["C:\\BBS\\EMPTY.CFG"])
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(b"EMPTY.CFG\nReading config file ...\n"), out)
        self.assertLines(err, [r"kavel: C:\\BBS\\EMPTY\.CFG: the configuration file %s holds no "
                               r"entry" % re.escape(board.path(board.lists, "EMPTY.CFG"))])

    def test_diagnostics_wait_below_the_frame_on_the_terminal(self):
        """Standard error on the terminal the window is drawn on: the window is drawn exactly as
        with standard error elsewhere, and the lines come below it once the run is done."""
        board = self.board()
        board.config("NOPE.CFG", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT2", "NOPE")
        args = DRIVE + ["NOPE.CFG", "C:\\BBS\\NONE.CFG"]
        # A tall terminal: the lines fit below the frame without scrolling it away.
        screen, status, _ = run_on_terminal(args, board.scratch.path, rows=40)
        self.assertEqual(status, 1)
        elsewhere, status, _ = run_on_terminal(args, board.scratch.path, rows=40,
                                               prefix=("sh", "-c", 'exec "$@" 2>/dev/null', "sh"))
        self.assertEqual(status, 1)
        framed = [row_text(screen, row) for row in range(1, 18)]
        self.assertEqual(framed, [row_text(elsewhere, row) for row in range(1, 18)])
        self.assertIn("ERROR : Unable to open config file", "\n".join(framed))
        lines = [
            "kavel: NOPE.CFG: bulletin NOPE: no variant found (looked for %s)" % ", ".join(
                board.path(board.bulls, "NOPE" + extension) for extension in harness.VARIANTS),
            "kavel: C:\\BBS\\NONE.CFG: cannot open the configuration file %s: " %
            board.path(board.lists, "NONE.CFG")]
        rows = "\n".join(row_text(screen, row).rstrip() for row in range(18, 41))
        wrapped = ["\n".join(line[at:at + 80] for at in range(0, len(line), 80)) for line in lines]
        self.assertTrue(rows.startswith(wrapped[0] + "\n" + wrapped[1]), rows)
        self.assertEqual([row_text(elsewhere, row).strip() for row in range(18, 41)], [""] * 23)


class QuietTest(BoardTest):
    def test_quiet_leaves_only_the_diagnostics(self):
        """-q: nothing on standard output, into a pipe or on a terminal; the same diagnostics,
        exit status and files as without it."""
        def no_variant(board):
            board.config("NOPE.CFG", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "NOPE")

        cases = [("-q", None, ["NEWS.CFG"], 0), ("--quiet", no_variant, ["NOPE.CFG"], 2),
                 ("-q", None, ["NONE.CFG", "NEWS.CFG"], 1)]
        for quiet, prepare, args, status in cases:
            with self.subTest(quiet=quiet, args=args):
                boards = [self.board() for _ in range(3)]
                for board in boards:
                    if prepare is not None:
                        prepare(board)
                loud, quiet_run = boards[0].run(DRIVE + args), boards[1].run([quiet] + DRIVE + args)
                self.assertEqual(loud[0], status)
                self.assertNotEqual(loud[1], b"")
                loud_lines = loud[2].replace(host(boards[0].scratch.path),
                                             host(boards[1].scratch.path))
                self.assertEqual(quiet_run, (status, b"", loud_lines))
                self.assertEqual(tree(boards[1].scratch.path), tree(boards[0].scratch.path))
                if harness.WINDOWS:
                    continue  # wine's console adds sequences of its own
                _, got, raw = run_on_terminal([quiet] + DRIVE + args, boards[2].scratch.path)
                self.assertEqual(got, status)
                loud_lines = loud[2].replace(host(boards[0].scratch.path),
                                             host(boards[2].scratch.path))
                self.assertEqual(raw, loud_lines.replace("\n", "\r\n").encode())
                self.assertEqual(tree(boards[2].scratch.path), tree(boards[0].scratch.path))


class CheckTest(BoardTest):
    """--check: the table of what the next run would do, changing nothing."""

    def table(self, board, shown, mark, name="NEWS.CFG"):
        lines = ["%s (%s)" % (name, board.path(board.lists, name)),
                 "  source folder   " + board.path(board.bulls),
                 "  destination     " + board.path(board.gen, "BLT1"),
                 "  position file   %s: %s" % (board.path(board.lists, "NEWS.POS"), shown),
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
        board.config("NEWS.CFG", text="\ufeffC:\\BBS\\BULLS\r\nC:\\BBS\\GEN\\BLT1\r\n"
                                      "NEWS1\r\nNEWS2\r\nNEWS3\r\n")
        status, out, err = board.run(["--check"] + DRIVE + ["NEWS.CFG"])
        self.assertEqual((status, err), (0, ""))
        lines = self.table(board, "none", 2).splitlines(True)
        lines.insert(1, "  byte-order mark UTF-8 (EF BB BF), read without it\n")
        self.assertEqual(out.decode(), "".join(lines))
        status, out, err = board.run(DRIVE + ["NEWS.CFG"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn(b"Reading config file ...\nC:\\BBS\\BULLS\n", out)
        self.assertEqual(board.placed(), NEWS1)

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
                    board.scratch.write(os.path.join(board.lists, "NEWS.POS"), stored)
                before = tree(board.scratch.path)
                status, out, err = board.run(["--check"] + DRIVE + ["NEWS.CFG"] * len(tables))
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.decode(), "".join(self.table(board, shown, mark)
                                                       for shown, mark in tables))
                self.assertEqual(tree(board.scratch.path), before)

    def test_problems_and_exit_status(self):
        """Each problem as the table lists it, and with -q as standard error's only line; the
        exit status is the one the rotation then ends with."""
        def looked(board):
            return r"\(looked for %s\)" % ", ".join(
                re.escape(board.path(board.bulls, "NOPE" + extension))
                for extension in harness.VARIANTS)

        source, destination = "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1"
        cases = [
            ("an entry with no variant", [source, destination, "NEWS1", "NOPE"], None,
             lambda b: "entry 3, bulletin NOPE: no variant found " + looked(b), 2, 0),
            ("the next entry with no variant", [source, destination, "NOPE"], None,
             lambda b: "entry 2, bulletin NOPE: no variant found " + looked(b), 2, 2),
            ("a read-only destination variant", [source, destination, "NEWS1"],
             lambda b: os.chmod(b.scratch.join(b.gen, "BLT1.SCR"), 0o444),
             lambda b: re.escape(b.path(b.gen, "BLT1.SCR")) +
             " is read-only: no bulletin can replace or delete it", 2, 2),
            ("a missing source folder", ["C:\\BBS\\NOWHERE", destination, "NEWS1"], None,
             lambda b: "the source folder %s is not there" % re.escape(b.path(b.lists, "NOWHERE")),
             1, 1),
            ("a destination name too long", [source, "C:\\BBS\\GEN\\LONGNAME9", "NEWS1"], None,
             lambda b: r"destination name too long for DOS: C:\\BBS\\GEN\\LONGNAME9", 2, 2),
            ("an unmapped drive", [source, "Q:\\GEN\\BLT1", "NEWS1"], None,
             lambda b: r"drive Q: is not mapped", 2, 2),
            ("a configuration that cannot be read", None, None,
             lambda b: "cannot open the configuration file %s: %s"
             % (re.escape(b.path(b.lists, "T.CFG")), reason(errno.ENOENT)), 1, 1),
            ("as root, a folder others may write", [source, destination, "NEWS1"],
             lambda b: os.chmod(b.scratch.join(b.gen), 0o777),
             lambda b: "refusing %s: running as root, KAVEL does not use what other users may "
             "write; run it as the board's user" % re.escape(b.path(b.gen)), 1, 1),
        ]
        name = "C:\\BBS\\T.CFG"
        for label, lines, prepare, problem, status, run_status in cases:
            with self.subTest(label):
                if label.startswith("as root"):
                    harness.skip_under_wine(self, "no run is refused as root")
                    if not ROOT:
                        self.skipTest("the rules for root need root")
                board = self.board()
                if lines is not None:
                    board.config("T.CFG", *lines)
                if prepare is not None:
                    prepare(board)
                problem = problem(board)
                before = tree(board.scratch.path)
                got, out, err = board.run(["--check"] + DRIVE + [name])
                self.assertEqual((got, err), (status, ""))
                self.assertRegex(out.decode(), "(?m)^  problem: " + problem + "$")
                got, out, err = board.run(["--check", "-q"] + DRIVE + [name])
                self.assertEqual((got, out), (status, b""))
                self.assertLines(err, ["kavel: %s: %s" % (re.escape(name), problem)])
                self.assertEqual(tree(board.scratch.path), before)
                got, _, err = board.run(["-q"] + DRIVE + [name])
                self.assertEqual(got, run_status, err)

    def test_check_leaves_every_file_and_time_stamp(self):
        """Every file's and folder's bytes, modification and access times stay, and no file is
        made: a look at a board must not show up in its backups or its nodes' listings."""
        board = self.board()
        board.config("NOPE.CFG", "C:\\BBS\\BULLS", "C:\\BBS\\GEN\\BLT1", "NOPE")
        board.scratch.write(os.path.join(board.lists, "NEWS.POS"), "3")
        top = board.scratch.path
        before = tree(top)
        # Every time stamp in the past, each access older than the last change, so that any
        # read or listing would move it (relatime moves an access time older than the change).
        old = (1_600_000_000 * 10**9, 1_600_000_100 * 10**9)
        for path in before:
            os.utime(os.path.join(top, path), ns=old, follow_symlinks=False)
        for args in (["--check"], ["--check", "-q"]):
            status, _, _ = board.run(args + DRIVE + ["NEWS.CFG", "NOPE.CFG", "NEWS.CFG"])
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
        held = [harness.hold_folder_lock(board.scratch.join(folder))
                for folder in (board.lists, board.gen)]
        try:
            status, out, err = board.run(["--check"] + DRIVE + ["NEWS.CFG"], timeout=30)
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
