"""What kavel draws on a terminal, read back through a real terminal emulator."""
import os
import signal
import subprocess
import sys
import time
import unittest

import harness
from harness import (Scratch, message_rows, row_text, run_on_terminal, run_plain,
                     run_plain_with_errors, watch_on_terminal)

BANNER = "KAVEL Ver. 1.0 - Rotate Bulletin Utility by KAVEL Project."
RIGHTS = "Copyright (C) 2026 KAVEL Project"


def is_status_colour(char):
    return char.fg == "white" and char.bold and char.bg == "blue"


def is_default_colour(char):
    return char.fg == "default" and char.bg == "default" and not char.bold


def small_board(test, config_lines=None):
    """A small board: one configuration, two bulletins, one with an .ANS variant."""
    board = harness.Board(test)
    board.bulletin("NEWS1", {".BBS": b"first\r\n", ".ANS": b"\x1b[1mart\r\n"})
    board.bulletin("NEWS2", {".BBS": b"second\r\n"})
    board.config(config_lines or ["BULLS", "OUT\\BLT1", "NEWS1", "NEWS2"])
    return board


class FrameTest(unittest.TestCase):
    def check_layout(self, screen):
        buffer = screen.buffer
        corners = {(8, 5): "╔", (71, 5): "╗", (8, 17): "╚", (71, 17): "╝"}
        for (column, row), glyph in corners.items():
            self.assertEqual(buffer[row - 1][column - 1].data, glyph, (column, row))
        for column in range(9, 71):
            self.assertEqual(buffer[4][column - 1].data, "═")
            self.assertEqual(buffer[16][column - 1].data, "═")
        for row in range(6, 17):
            self.assertEqual(buffer[row - 1][7].data, "║")
            self.assertEqual(buffer[row - 1][70].data, "║")
        for row in range(1, screen.lines + 1):
            for column in range(1, screen.columns + 1):
                char = buffer[row - 1][column - 1]
                if 8 <= column <= 71 and 5 <= row <= 17:
                    self.assertTrue(is_status_colour(char), (column, row, char))
                else:
                    self.assertTrue(is_default_colour(char), (column, row, char))
                    self.assertEqual(char.data, " ", (column, row))
        self.assertEqual(row_text(screen, 6, 10, 70).rstrip(), BANNER)
        self.assertEqual(row_text(screen, 7, 10, 70).rstrip(), RIGHTS)
        self.assertEqual(row_text(screen, 8, 9, 70).strip(), "")
        self.assertEqual(row_text(screen, 6, 9, 9), " ")

    def test_no_arguments_draws_frame_and_banner(self):
        scratch = Scratch()
        try:
            for columns, rows in ((80, 25), (100, 30)):
                with self.subTest(size=(columns, rows)):
                    screen, status, raw = run_on_terminal([], scratch.path, columns, rows)
                    self.assertEqual(status, 0)
                    self.check_layout(screen)
                    self.assertEqual((screen.cursor.x + 1, screen.cursor.y + 1), (10, 9))
                with self.subTest("colours reset at exit", size=(columns, rows)):
                    harness.skip_under_wine(self, "the console's own sequences come last")
                    self.assertTrue(raw.endswith(b"\x1b[0m"), raw[-20:])
        finally:
            scratch.cleanup()

    def test_narrow_terminal_draws_relative_to_whole_screen(self):
        scratch = Scratch()
        try:
            screen, status, _ = run_on_terminal([], scratch.path, 60, 25)
            self.assertEqual(status, 0)
            # Every window request is refused: the clear of the "interior" blues the whole
            # screen over the box, and the banner starts at its top-left.
            self.assertTrue(all(is_status_colour(screen.buffer[r][c])
                                for r in range(25) for c in range(60)))
            self.assertEqual(row_text(screen, 1).rstrip(), BANNER)
            self.assertEqual(row_text(screen, 2).rstrip(), RIGHTS)
            self.assertEqual((screen.cursor.x + 1, screen.cursor.y + 1), (1, 3))
        finally:
            scratch.cleanup()

    def test_information_screen_and_pause(self):
        scratch = Scratch()
        try:
            started = time.monotonic()
            screen, status, _ = run_on_terminal(["INFO"], scratch.path)
            self.assertGreaterEqual(time.monotonic() - started, 2.9)
            self.assertEqual(status, 0)
            rows = message_rows(screen)
            self.assertEqual(rows[0], "KAVEL Ver. 1.0    main.cpp")
            self.assertRegex(rows[1], r"^Compiled [A-Z][a-z]{2} [ 1-3][0-9] \d{4} \d\d:\d\d:\d\d$")
            self.assertEqual(rows[2:6], ["KAVEL Project", "100 Example Street",
                                         "Anytown, ST 00000", "(555) 555-0142  14.4  8-N-1"])
            self.assertEqual(rows[6:], ["", ""])
            self.check_layout(screen)
        finally:
            scratch.cleanup()

    def test_cursor_during_the_pause(self):
        # While the information screen waits, the terminal's cursor stands where the next text
        # would go: the start of the row after the last line, not the end of that line.
        scratch = Scratch()
        try:
            _, status, _, (rows, column, row) = watch_on_terminal(["INFO"], scratch.path, 1.5)
            self.assertEqual(status, 0)
            self.assertEqual(rows[13][9:36], "(555) 555-0142  14.4  8-N-1")
            self.assertEqual((column, row), (10, 15))
        finally:
            scratch.cleanup()

    def test_ctrl_c_ends_the_pause_as_an_interrupted_program(self):
        scratch = Scratch()
        try:
            started = time.monotonic()
            screen, status, _ = run_on_terminal(["INFO", "MISSING.CFG"], scratch.path,
                                                type_after=(b"main.cpp", b"\x03"))
            # Typed a second into the pause, it ends the pause at once.
            self.assertLess(time.monotonic() - started, 2.8)
            # Killed by SIGINT on POSIX; STATUS_CONTROL_C_EXIT on Windows, of which wine passes
            # the low byte.
            self.assertEqual(status, 0xC000013A & 0xFF if harness.WINDOWS else -signal.SIGINT)
            self.assertEqual(message_rows(screen)[0], "KAVEL Ver. 1.0    main.cpp")
        finally:
            scratch.cleanup()

    def test_control_bytes_show_as_glyphs(self):
        scratch = Scratch()
        try:
            screen, status, raw = run_on_terminal(["X\x1b[31m\x07Y.CFG"], scratch.path)
            self.assertEqual(status, 1)
            self.assertNotIn(b"\x1b[31m", raw)
            self.assertEqual(message_rows(screen)[:4], [
                "Attempting to load config", "ERROR : Unable to open config file",
                "         X←[31mY.CFG", ""])
            self.assertTrue(is_status_colour(screen.buffer[10][19]))
            with self.subTest("bell"):
                harness.skip_under_wine(self, "the bell never reaches the terminal")
                self.assertIn(b"\a", raw)  # BEL rings the bell and takes no cell
        finally:
            scratch.cleanup()


class RotationScreenTest(unittest.TestCase):
    def test_copy_lines(self):
        board = small_board(self)
        screen, status, _ = board.run_on_terminal(["NEWS.CFG"])
        self.assertEqual(status, 0)
        self.assertEqual(message_rows(screen), [
            "Copying BULLS\\NEWS1.BBS", "To OUT\\BLT1.BBS",
            "Copying BULLS\\NEWS1.ANS", "To OUT\\BLT1.ANS", "", "", "", ""])
        self.assertEqual((screen.cursor.x + 1, screen.cursor.y + 1), (10, 13))

    def test_errors_with_indented_names(self):
        board = small_board(self, ["BULLS", "MISSING\\BLT1", "NEWS1"])
        # The echo of an entry holding an escape sequence goes out as glyphs before the
        # probe's error clears it.
        board.write("NOSRC.CFG", "NOWHERE\r\nOUT\\X\r\nA\x1b]0;t\x07\r\n")
        screen, status, raw = board.run_on_terminal(["NOSRC.CFG"])
        self.assertEqual(status, 1)
        self.assertIn("A←]0;t".encode(), raw)
        self.assertNotIn(b"\x1b]", raw)
        self.assertEqual(message_rows(screen)[:3], [
            "ERROR : Unable to locate source directory or files",
            "         NOWHERE\\*.*", ""])
        screen, status, raw = board.run_on_terminal(["NEWS.CFG"])
        self.assertEqual(status, 2)  # the copy failed
        self.assertEqual(message_rows(screen)[:2], ["ERROR: Unable to copy files!", ""])

    def test_echo_area_overwrites_name_row(self):
        board = small_board(self)
        # A configuration that holds no entry leaves the loader's messages on the screen.
        board.write("BBS/CONFIGS/NEWSLIST.CFG", "\r\n\r\n")
        # On Windows the drive keeps its meaning: wine has the scratch folder on drive Z:.
        drive = "Z:" if harness.WINDOWS else "C:"
        screen, status, _ = board.run_on_terminal([drive + ".\\BBS\\CONFIGS\\NEWSLIST.CFG"])
        self.assertEqual(status, 1)
        self.assertEqual(message_rows(screen)[:3], [
            "Attempting to load config", "Reading config file ...T.CFG", ""])
        # A control byte in a configuration line is shown as its glyph, in the window's colours.
        board.write("CTRL.CFG", "BULLS\r\nOUT\\\x1b[31mLONGNAME\r\nNEWS1\r\n")
        screen, status, raw = board.run_on_terminal(["CTRL.CFG"])
        self.assertEqual(status, 2)  # the copy failed
        self.assertNotIn(b"\x1b[31m", raw)
        self.assertEqual(message_rows(screen)[:4], [
            "ERROR : Destination name too long", "         OUT\\←[31mLONGNAME",
            "ERROR: Unable to copy files!", ""])
        self.assertTrue(all(is_status_colour(screen.buffer[9][x]) for x in range(9, 70)))


class PlainViewTest(unittest.TestCase):
    def test_pipe_gets_plain_lines(self):
        board = small_board(self)
        status, out, _ = board.run("NEWS.CFG")
        self.assertEqual(status, 0)
        self.assertNotIn(b"\x1b", out)
        self.assertEqual(out.decode().split("\n"), [
            BANNER, RIGHTS, "Attempting to load config ", "NEWS.CFG",
            "Reading config file ...", "BULLS", "OUT\\BLT1", "NEWS1", "NEWS2",
            "Copying BULLS\\NEWS1.BBS", "To OUT\\BLT1.BBS",
            "Copying BULLS\\NEWS1.ANS", "To OUT\\BLT1.ANS", ""])
        status, out, _ = board.run("Q\x1bZ.CFG")
        self.assertEqual(status, 1)
        self.assertNotIn(b"\x1b", out)
        self.assertIn("         Q←Z.CFG\n", out.decode())

    def test_dumb_terminal_gets_plain_lines(self):
        # A terminal that cannot place the cursor is written to as a pipe would be.
        harness.skip_under_wine(self, "the console is drawn through its cells, whatever TERM says")
        board = small_board(self)
        env = dict(os.environ, TERM="dumb")
        _, status, raw = board.run_on_terminal(["NEWS.CFG"], env=env)
        self.assertEqual(status, 0)
        self.assertNotIn(b"\x1b", raw)
        lines = raw.decode().split("\r\n")  # the terminal turns each LF into CR LF
        self.assertEqual(lines[:3], [BANNER, RIGHTS, "Attempting to load config "])
        self.assertEqual(lines[-3:], ["Copying BULLS\\NEWS1.ANS", "To OUT\\BLT1.ANS", ""])
        self.assertEqual(board.read("OUT/BLT1.BBS"), b"first\r\n")
        # Any other terminal type is drawn on.
        env["TERM"] = "vt100"
        _, status, raw = board.run_on_terminal(["NEWS.CFG"], env=env)
        self.assertEqual(status, 0)
        self.assertIn(b"\x1b[2J", raw)


class OptionsTest(unittest.TestCase):
    """--help and --version as the first argument: text on standard output, nothing else."""

    def check_option(self, option, args=()):
        scratch = Scratch()
        try:
            status, out = run_plain([option] + list(args), scratch.path)
            self.assertEqual(status, 0)
            self.assertEqual(os.listdir(scratch.path), [])
            # Wine's console adds sequences of its own to whatever a program prints.
            if not harness.WINDOWS:
                _, status, raw = run_on_terminal([option] + list(args), scratch.path)
                self.assertEqual(status, 0)
                self.assertNotIn(b"\x1b", raw)
                self.assertEqual(raw.replace(b"\r\n", b"\n"), out)
                self.assertEqual(os.listdir(scratch.path), [])
            return out.decode()
        finally:
            scratch.cleanup()

    def test_help(self):
        for option, args in (("--help", ()), ("--help", ("NEWS.CFG",)), ("-h", ())):
            with self.subTest(option=option, args=args):
                text = self.check_option(option, args)
                self.assertTrue(text.startswith("Usage: kavel [OPTION]... [CONFIG | INFO]...\n"),
                                text)
                for needed in ("INFO", ".POS", "Exit status", "see kavel(1)", "--drive",
                               "--directory", "--quiet", "--wait SECONDS", "--check", "--version",
                               "--"):
                    self.assertIn(needed, text)

    def test_version(self):
        for option in ("--version", "-V"):
            text = self.check_option(option)
            self.assertRegex(text, r"^kavel 1\.0\nCompiled [A-Z][a-z]{2} [ 1-3][0-9] \d{4} "
                                   r"\d\d:\d\d:\d\d\n$")

    def test_text_that_cannot_be_written(self):
        """The usage and the version sent where no byte fits (a full disk): exit 1."""
        scratch = Scratch()
        try:
            for option in ("--help", "--version"):
                with self.subTest(option), open("/dev/full", "wb") as full:
                    done = subprocess.run(harness.command([option]), cwd=scratch.path,
                                          stdout=full, stderr=subprocess.DEVNULL,
                                          stdin=subprocess.DEVNULL, timeout=120)
                    self.assertEqual(done.returncode, 1)
        finally:
            scratch.cleanup()

    def test_unknown_options_and_dashed_configuration_names(self):
        scratch = Scratch()
        try:
            # Before the first configuration argument, what begins with "-" is an option.
            for name in ("-help", "--HELP", "--version=1", "-x"):
                with self.subTest(name):
                    status, out, err = run_plain_with_errors([name, "NEWS.CFG"], scratch.path)
                    self.assertEqual((status, out), (1, b""))
                    self.assertEqual(err.decode(), "kavel: unknown option '%s'\nTry 'kavel "
                                     "--help' for more information.\n" % name)
                    self.assertEqual(os.listdir(scratch.path), [])
            # After "--", it is a configuration name.
            status, out = run_plain(["--", "-V"], scratch.path)
            self.assertEqual(status, 1)
            self.assertIn(b"         -V\n", out)
            # An option after the first argument is a name too; here its list is run.
            scratch.write("A.CFG", "BULLS\r\nOUT\\BLT1\r\nN1\r\n")
            scratch.write("--help", "BULLS\r\nOUT\\BLT2\r\nN1\r\n")
            scratch.write("BULLS/N1.BBS", "one\r\n")
            scratch.write("OUT/.keep", "")
            status, out = run_plain(["A.CFG", "--help"], scratch.path)
            self.assertEqual(status, 0)
            self.assertIn(b"Attempting to load config \n--help\n", out)
            self.assertEqual(scratch.read("OUT/BLT2.BBS"), b"one\r\n")
        finally:
            scratch.cleanup()


if __name__ == "__main__":
    harness.BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
