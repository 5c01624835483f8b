"""Rotations end to end: the built kavel in scratch directories, its files and exit status."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

import harness
from harness import NOBODY_IDS, VARIANTS


def limit_file_size(size):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


COPY_FAILED = 2  # the exit status when a rotation's copy failed and its old set was kept


class BoardTest(unittest.TestCase):
    """A board in a scratch directory: BULLS holds the bulletins, OUT the destination."""

    def setUp(self):
        self.board = harness.Board(self)

    def bulletins(self, names, variants=(".BBS",)):
        """Bulletins whose every variant holds its own file name."""
        for name in names:
            self.board.bulletin(name, {variant: (name + variant + "\r\n").encode()
                                       for variant in variants})

    def kavel_as_nobody(self, *args):
        # The Windows build checks the read-only attribute itself before it opens anything, so
        # root cannot get past it there (and wine's prefix belongs to the user running it).
        if harness.WINDOWS:
            return self.board.run(*args)
        self.board.open_to_nobody()
        return self.board.run(*args, runner=NOBODY_IDS)

    def out(self, name="BLT1.BBS"):
        return self.board.read("OUT/" + name)

    def out_variants(self):
        return [name for name in self.board.listing("OUT")
                if name not in (".keep", harness.LOCK_FILE)]


class RotationTest(BoardTest):
    def test_rotates_through_the_list_and_wraps(self):
        self.bulletins(["NEWS1", "NEWS2", "NEWS3"])
        self.board.config(["BULLS", "OUT\\BLT1", "NEWS1", "NEWS2", "NEWS3"])
        for expected, stored in (("NEWS1", "3"), ("NEWS2", "4"), ("NEWS3", "5"), ("NEWS1", "3")):
            status, _, _ = self.board.run("NEWS.CFG")
            self.assertEqual(status, 0)
            self.assertEqual(self.out(), (expected + ".BBS\r\n").encode())
            self.assertEqual(self.board.position(), stored)

    def test_set_replaces_every_variant(self):
        self.bulletins(["OLD"], VARIANTS)
        self.board.write("BULLS/NEW.BBS", "A\nB\r\nC\rD")
        self.board.write("BULLS/NEW.RIP", b"rip\r\n\x1atrailer\r\n")
        self.board.config(["BULLS", "OUT\\BLT1", "OLD", "NEW"])
        self.assertEqual(self.board.run("NEWS.CFG")[0], 0)
        self.assertEqual(self.out_variants(), sorted("BLT1" + v for v in VARIANTS))
        status, output, _ = self.board.run("NEWS.CFG")
        self.assertEqual(status, 0)
        self.assertEqual(self.out_variants(), ["BLT1.BBS", "BLT1.RIP"])
        self.assertEqual(self.out("BLT1.BBS"), b"A\r\nB\r\nCD")
        self.assertEqual(self.out("BLT1.RIP"), b"rip\r\n")
        self.assertIn(b"Copying BULLS\\NEW.BBS\nTo OUT\\BLT1.BBS\nCopying BULLS\\NEW.RIP\n"
                      b"To OUT\\BLT1.RIP\n", output)

    def test_file_bytes(self):
        cases = [("empty", b"", b""), ("exact 1024", b"x" * 1024, b"x" * 1024),
                 ("lone LF and CR", b"\n\r\n\r", b"\r\n\r\n"),
                 ("binary garbage", bytes(range(256)) * 4,
                  (bytes(range(10)) + b"\r\n" + bytes(range(11, 13)) + bytes(range(14, 26))) * 1)]
        for label, source, expected in cases:
            with self.subTest(label):
                self.board.write("BULLS/B.BBS", source)
                self.board.config(["BULLS", "OUT\\BLT1", "B"])
                self.assertEqual(self.board.run("NEWS.CFG")[0], 0)
                self.assertEqual(self.out(), expected)

    def test_stored_positions(self):
        names = ["N%d" % i for i in range(2, 12)]
        self.bulletins(names)
        self.board.config(["BULLS", "OUT\\BLT1"] + names)
        cases = [(" 3", "N3", "4"), ("+3", "N3", "4"), ("010", "N8", "9"), ("12abc", "N2", "3"),
                 ("\t\r\n5\r\n", "N5", "6"), ("0x0a", "N10", "11"), ("11", "N11", "12"),
                 ("12", "N2", "3"), ("65539", "N3", "4"), ("08", "N2", "3"), ("0", "N2", "3"),
                 ("1", "N2", "3"), ("-5", "N2", "3"), ("abc", "N2", "3"), ("", "N2", "3"),
                 ("-65533", "N3", "4"),
                 ("3 \r\n", "N3", "4")]  # what cmd's "echo 3 >NEWS.POS" writes
        for stored, bulletin, after in cases:
            with self.subTest(stored=stored):
                self.board.write("NEWS.POS", stored)
                self.assertEqual(self.board.run("NEWS.CFG")[0], 0)
                self.assertEqual(self.out(), (bulletin + ".BBS\r\n").encode())
                self.assertEqual(self.board.position(), after)

    def test_position_file_is_named_after_the_first_argument(self):
        self.bulletins(["N1", "N2", "N3"])
        self.board.config(["BULLS", "OUT\\BLT1", "N1", "N2", "N3"], name="CFGS/LONGNAME1.CFG")
        self.board.config(["BULLS", "OUT\\OTHER.TXT", "N1", "N2", "N3"], name="B.CFG")
        # A drive prefix: POSIX drops it; on Windows it keeps its meaning, and wine has the
        # scratch folder on drive Z:, so Z: stands for its current folder there.
        drive = "Z:" if harness.WINDOWS else "C:"
        self.assertEqual(self.board.run(drive + "CFGS\\LONGNAME1.CFG", "B.CFG")[0], 0)
        self.assertEqual(self.board.position("LONGNAME.POS"), "4")  # both runs share one file
        self.assertEqual(self.out("BLT1.BBS"), b"N1.BBS\r\n")
        self.assertEqual(self.out("OTHER.BBS"), b"N2.BBS\r\n")  # the extension is dropped
        deep = "./" * 150 + "CFGS/LONGNAME1.CFG"
        self.assertEqual(self.board.run(deep)[0], 0)
        self.assertEqual(self.board.position("LONGNAME.POS"), "5")

    def test_information_keyword_first_names_the_position_file(self):
        self.bulletins(["N1"])
        self.board.config(["BULLS\\", "OUT\\BLT1", "N1"])
        status, output, _ = self.board.run("INFO", "NEWS.CFG")
        self.assertEqual(status, 0)
        self.assertEqual(self.board.position("INFO.POS"), "3")
        self.assertIn(b"Compiled ", output)

    def test_configuration_lines(self):
        long_line = "L" * 130
        self.bulletins(["  NEWS1  ", long_line[:126], "L" * 4])
        cases = [
            ("blank lines skipped", ["", "BULLS", "", "", "OUT\\BLT1", "  NEWS1  "], "LF",
             "  NEWS1  .BBS"),
            ("line cut at 126", ["BULLS", "OUT\\BLT1", long_line], "CRLF", long_line[:126] + ".BBS"),
            ("no final line end", ["BULLS", "OUT\\BLT1", "  NEWS1  "], "none", "  NEWS1  .BBS"),
        ]
        for label, lines, ending, copied in cases:
            with self.subTest(label):
                text = {"LF": "\n".join(lines) + "\n", "CRLF": "\r\n".join(lines) + "\r\n",
                        "none": "\n".join(lines)}[ending]
                self.board.write("C.CFG", text)
                if self.board.exists("C.POS"):
                    os.remove(self.board.join("C.POS"))
                self.assertEqual(self.board.run("C.CFG")[0], 0)
                self.assertEqual(self.out(), (copied + "\r\n").encode())

    def test_list_holds_at_most_128_entries(self):
        names = ["B%03d" % i for i in range(198)]
        self.bulletins(names[125:127])
        self.board.config(["BULLS", "OUT\\BLT1"] + names)
        self.board.write("NEWS.POS", "127")
        status, output, _ = self.board.run("NEWS.CFG")
        self.assertEqual(status, 0)
        self.assertEqual(self.out(), b"B125.BBS\r\n")
        self.assertEqual(self.board.position(), "128")
        self.assertNotIn(b"B126", output)
        self.assertEqual(self.board.run("NEWS.CFG")[0], COPY_FAILED)
        self.assertEqual(self.board.position(), "3")


class FailureTest(BoardTest):
    def test_fatal_failures(self):
        self.bulletins(["N1"])
        os.makedirs(self.board.join("SUBONLY", "DIR"))
        cases = [
            ("missing", None, b"ERROR : Unable to open config file \n         MISSING.CFG\n"),
            ("directory", "dir", b"ERROR : Unable to open config file \n"),
            ("only line ends", "\r\n\n\r\n", b"Reading config file ...\n"),
            ("all NUL bytes", "\0" * 4096, b"Reading config file ...\n"),
            ("one entry", "BULLS\r\n", b"ERROR : No bulletins in config file \n         "),
            ("two entries", "BULLS\r\nOUT\\BLT1\r\n", b"ERROR : No bulletins in config file \n"),
            ("no source", "NOWHERE\r\nOUT\\BLT1\r\nN1\r\n",
             b"ERROR : Unable to locate source directory or files\n         NOWHERE\\*.*\n"),
            ("subdirectories only", "SUBONLY\r\nOUT\\BLT1\r\nN1\r\n", b"SUBONLY\\*.*\n"),
        ]
        for label, content, message in cases:
            with self.subTest(label):
                name = self.board.join("MISSING.CFG")
                if os.path.isdir(name):
                    os.rmdir(name)
                elif os.path.exists(name):
                    os.remove(name)
                if content == "dir":
                    os.mkdir(name)
                elif content is not None:
                    self.board.write("MISSING.CFG", content)
                self.board.write("GOOD.CFG", "BULLS\r\nOUT\\GOOD\r\nN1\r\n")
                status, output, _ = self.board.run("MISSING.CFG", "GOOD.CFG")
                self.assertEqual(status, 1)
                self.assertTrue(output.endswith(message) or message in output, output)
                self.assertIsNone(self.board.position("MISSING.POS"))
                self.assertFalse(self.board.exists("OUT/GOOD.BBS"))

    def test_configuration_read_error(self):
        os.symlink("/proc/self/mem", self.board.join("MEM.CFG"))
        status, output, _ = self.board.run("MEM.CFG")
        self.assertEqual(status, 1)
        self.assertTrue(output.endswith(b"ERROR : Unable to read config file \n         MEM.CFG\n"))

    def test_copy_failures_go_on_and_advance(self):
        self.bulletins(["N1", "N2"], (".BBS", ".ANS"))
        os.symlink("/proc/self/mem", self.board.join("BULLS", "BAD.BBS"))
        self.board.write("OUT/BLT1.BBS", "old bbs")
        self.board.write("OUT/BLT1.SCR", "old scr")
        cases = [
            # The configuration's echo, then the error at once: no "Copying" line between.
            ("destination directory missing", "MISSING\\BLT1", "N1",
             b"\nN1\nERROR: Unable to copy files!\n"),
            ("name part cut", "OUT\\LONGNAME9",  "N1",
             b"ERROR : Destination name too long \n         OUT\\LONGNAME9\n"),
            ("directory cut", "OUT\\" + "d" * 62 + "\\X", "N1", b"Destination name too long"),
            ("no variant at all", "OUT\\BLT1", "NONE.TXT",
             b"\nNONE.TXT\nERROR: Unable to copy files!\n"),
            ("read error", "OUT\\BLT1", "BAD", b"Copying BULLS\\BAD.BBS\n"),
        ]
        for label, destination, bulletin, message in cases:
            with self.subTest(label):
                self.board.config(["BULLS", destination, bulletin])
                self.board.write("NEWS.POS", "2")
                status, output, _ = self.board.run("NEWS.CFG")
                self.assertEqual(status, COPY_FAILED)
                self.assertIn(message, output)
                self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"), output)
                self.assertEqual(self.board.position(), "3")
                # The old set is neither replaced nor deleted, and no folder is made.
                self.assertEqual(self.out_variants(), ["BLT1.BBS", "BLT1.SCR"])
                self.assertEqual(self.out("BLT1.BBS"), b"old bbs")
                self.assertEqual(self.out("BLT1.SCR"), b"old scr")
                self.assertFalse(self.board.exists("MISSING"))
        # Nothing is written under a cut name.
        self.assertFalse(set(self.out_variants()) & {"LONGNAME.BBS", "LONGNAME9.BBS", "X.BBS"})

    def test_destination_extension_is_dropped_even_when_cut(self):
        # Only the drive, directory and name make the destination, so a cut extension is no
        # reason to refuse it; an over-long path is fine while its first 80 characters hold the
        # whole drive, directory and name.
        self.bulletins(["N1"], (".BBS", ".ANS"))
        deep = "d" * 60
        os.mkdir(self.board.join("OUT", deep))
        cases = [
            ("extension of five", "OUT\\BLT1.TEXT", "OUT/BLT1"),
            ("name is all extension", "OUT\\.profile", "OUT/"),
            ("excess in the extension", "OUT\\" + deep + "\\BLT1.TXT" + "x" * 20,
             "OUT/" + deep + "/BLT1"),
        ]
        for label, destination, base in cases:
            with self.subTest(label):
                self.board.config(["BULLS", destination, "N1"])
                status, output, _ = self.board.run("NEWS.CFG")
                self.assertEqual(status, 0)
                self.assertNotIn(b"ERROR", output)
                self.assertEqual(self.board.read(base + ".BBS"), b"N1.BBS\r\n")
                self.assertEqual(self.board.read(base + ".ANS"), b"N1.ANS\r\n")
        # Past 80 characters a separator hides the real directory: that one is cut.
        self.board.config(["BULLS", "OUT\\" + deep + "\\BLT1.TXT" + "x" * 20 + "\\N", "N1"])
        status, output, _ = self.board.run("NEWS.CFG")
        self.assertEqual(status, COPY_FAILED)
        self.assertIn(b"ERROR : Destination name too long \n", output)
        self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"), output)

    def test_disk_full_while_a_bulletin_is_written(self):
        self.board.write("BULLS/BIG.BBS", "x" * 5000)
        self.board.write("BULLS/BIG.ANS", "small")
        self.board.config(["BULLS", "OUT\\BLT1", "BIG"])
        status, output, _ = self.board.run("NEWS.CFG", preexec_fn=limit_file_size(4096))
        self.assertEqual(status, COPY_FAILED)
        self.assertTrue(output.endswith(b"To OUT\\BLT1.BBS\nERROR: Unable to copy files!\n"))
        self.assertEqual(self.board.read("BULLS/BIG.BBS"), b"x" * 5000)  # the source is intact
        self.assertEqual(self.board.position(), "3")

    def test_disk_full_while_the_position_is_written(self):
        names = ["N%d" % i for i in range(2, 12)]
        for name in names:
            self.board.write("BULLS/" + name + ".BBS", "")
        self.board.config(["BULLS", "OUT\\BLT1"] + names)
        self.board.write("NEWS.POS", "10")
        status, output, _ = self.board.run("NEWS.CFG", preexec_fn=limit_file_size(1))
        self.assertEqual(status, 1)
        self.assertTrue(output.endswith(
            b"ERROR: Unable to write \n         NEWS.POS to store position.\n"), output)
        self.assertEqual(self.board.position(), "10")  # "11" did not fit: the old number stays
        self.assertEqual(self.board.temporaries(), [])

    def test_source_and_destination_the_same_file(self):
        self.board.write("BULLS/NEWS1.BBS", "keep me\r\n")
        self.board.write("BULLS/NEWS1.ANS", "keep too\r\n")
        os.symlink("BULLS", self.board.join("LINKED"))
        for destination in ("BULLS\\NEWS1", "bulls\\news1.txt", "LINKED\\NEWS1"):
            with self.subTest(destination):
                self.board.config(["BULLS", destination, "NEWS1"])
                status, output, _ = self.board.run("NEWS.CFG")
                self.assertEqual(status, COPY_FAILED)
                self.assertIn(b"ERROR : Source and destination are the same file\n         ", output)
                self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"))
                self.assertEqual(self.board.read("BULLS/NEWS1.BBS"), b"keep me\r\n")
                self.assertEqual(self.board.read("BULLS/NEWS1.ANS"), b"keep too\r\n")

    @unittest.skipIf(harness.WINDOWS, "wine does not start a program whose standard input and "
                     "output are both closed")
    def test_closed_standard_descriptors_take_no_messages(self):
        self.bulletins(["N1"], (".BBS", ".ANS"))
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        def close_input_and_output():
            os.close(0)
            os.close(1)
        status, _, _ = self.board.run("NEWS.CFG", preexec_fn=close_input_and_output)
        self.assertEqual(status, 0)
        self.assertEqual(self.out("BLT1.BBS"), b"N1.BBS\r\n")
        self.assertEqual(self.out("BLT1.ANS"), b"N1.ANS\r\n")
        self.assertEqual(self.board.position(), "3")

    def test_lines_held_for_a_pipe_reach_it_when_interrupted(self):
        # Into a pipe the lines go out in blocks; a run interrupted while it waits for another
        # run's lock still hands over what it printed, and leaves everything as it was.
        harness.skip_under_wine(self, "a POSIX signal and lock cannot reach kavel.exe")
        self.bulletins(["N1"])
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        folder = harness.hold_folder_lock(self.board.path)
        try:
            child = self.board.start("NEWS.CFG", stdout=subprocess.PIPE)
            time.sleep(1)
            child.send_signal(signal.SIGTERM)
            output, _ = child.communicate(timeout=10)
        finally:
            os.close(folder)
        self.assertEqual(child.returncode, -signal.SIGTERM)
        self.assertTrue(output.endswith(b"Reading config file ...\nBULLS\nOUT\\BLT1\nN1\n"), output)
        self.assertIsNone(self.board.position())
        self.assertEqual(self.out_variants(), [])

    def test_reader_gone_before_the_run_ends(self):
        # A log reader that went away must not stop the rotation between copy and position.
        self.bulletins(["N1"])
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        reading, writing = os.pipe()
        os.close(reading)
        try:
            status = subprocess.run(harness.command(["NEWS.CFG"]),
                                    cwd=self.board.path,
                                    stdout=writing, stdin=subprocess.DEVNULL).returncode
        finally:
            os.close(writing)
        self.assertEqual(status, 0)
        self.assertEqual(self.out(), b"N1.BBS\r\n")
        self.assertEqual(self.board.position(), "3")

    def test_long_composed_names(self):
        # 126 + 1 + 126 + 4 = 257 characters: one more than a DOS name buffer holds.
        directory = "/".join(["d" * 30] * 3) + "/" + "e" * 27  # with BULLS/, 126 characters
        bulletin = "b" * 126
        self.board.write("BULLS/" + directory + "/" + bulletin + ".BBS", "long\r\n")
        self.board.config(["BULLS/" + directory, "OUT\\BLT1", bulletin])
        status, output, _ = self.board.run("NEWS.CFG")
        self.assertEqual(status, 0)
        self.assertEqual(self.out(), b"long\r\n")


class WrongKindOfFileTest(BoardTest):
    """Directories and FIFOs where files should be: never opened, written or deleted, no hang."""

    def test_configuration_position_and_variants(self):
        self.bulletins(["N1"], (".BBS",))
        os.mkdir(self.board.join("BULLS", "N1.ANS"))
        os.mkfifo(self.board.join("BULLS", "N1.SCR"))
        os.mkfifo(self.board.join("FIFO.CFG"))
        status, output, _ = self.board.run("FIFO.CFG", timeout=20)
        self.assertEqual(status, 1)
        self.assertIn(b"ERROR : Unable to open config file \n         FIFO.CFG\n", output)

        self.board.config(["BULLS", "OUT\BLT1", "N1"])
        for kind in ("directory", "fifo"):
            with self.subTest(position_file=kind):
                if kind == "directory":
                    os.mkdir(self.board.join("NEWS.POS"))
                else:
                    os.rmdir(self.board.join("NEWS.POS"))
                    os.mkfifo(self.board.join("NEWS.POS"))
                status, output, _ = self.board.run("NEWS.CFG", timeout=20)
                self.assertEqual(status, 1)
                self.assertTrue(output.endswith(
                    b"ERROR: Unable to open \n         NEWS.POS to store position.\n"))
                self.assertEqual(self.out(), b"N1.BBS\r\n")
                self.assertTrue(os.path.isdir(self.board.join("BULLS", "N1.ANS")))
                self.assertTrue(os.path.exists(self.board.join("BULLS", "N1.SCR")))
        os.remove(self.board.join("NEWS.POS"))

        os.mkfifo(self.board.join("OUT", "BLT1.ANS"))
        os.remove(self.board.join("OUT", "BLT1.BBS"))
        os.mkfifo(self.board.join("OUT", "BLT1.BBS"))
        status, output, _ = self.board.run("NEWS.CFG", timeout=20)
        self.assertEqual(status, COPY_FAILED)
        self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"))
        self.assertEqual(self.out_variants(), ["BLT1.ANS", "BLT1.BBS"])  # FIFOs left alone


class SizeTest(BoardTest):
    def test_64_mib_bulletin_and_10000_line_configuration(self):
        line = b"A line of bulletin text, about as long as the ones sysops write.\r\n"
        repeat = (64 << 20) // len(line)
        with open(self.board.join("BULLS", "BIG.BBS"), "wb") as out:
            for _ in range(repeat // 1024):
                out.write(line * 1024)
        self.board.config(["BULLS", "OUT\BLT1"] + ["BIG"] + ["L%05d" % i for i in range(9998)])
        status, output, _ = self.board.run("NEWS.CFG")
        self.assertEqual(status, 0)
        self.assertEqual(os.path.getsize(self.board.join("OUT", "BLT1.BBS")),
                         len(line) * (repeat // 1024) * 1024)
        with open(self.board.join("OUT", "BLT1.BBS"), "rb") as copied:
            self.assertEqual(copied.read(len(line) * 3), line * 3)
        self.assertIn(b"L00124\n", output)
        self.assertNotIn(b"L00125", output)  # lines past the 128th entry are not read


GIB = 1 << 30
AFTER_2038 = 2208988800  # 2040-01-01, past the last second a 32-bit time_t holds


class LargeFileTest(BoardTest):
    """Files over 4 GiB and files dated after 2038, which a 32-bit build can look at, open, read
    and write only with 64-bit file offsets and times."""

    def setUp(self):
        # Over 4 GiB are written and synced: in memory, where there is room, they neither wait
        # for the disk nor hold up the syncs of the tests that run beside them.
        memory = "/dev/shm"
        roomy = os.path.isdir(memory) and shutil.disk_usage(memory).free > 6 * GIB
        self.board = harness.Board(self, folder=memory if roomy else None)
        probe = self.board.write("PROBE", "")
        os.truncate(probe, 64 << 20)
        self.holes_kept = os.stat(probe).st_blocks * 512 < 1 << 20
        os.remove(probe)

    def sparse(self, name, parts):
        """Writes the (offset, bytes) parts of a file, the rest left as holes. Skips the test
        where the file system would store the holes."""
        if not self.holes_kept:
            self.skipTest("the file system here keeps no sparse files")
        full = self.board.join(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            for offset, data in parts:
                out.seek(offset)
                out.write(data)

    def test_bulletin_over_4_gib_is_copied(self):
        # Text at the start and past 4 GiB, a hole of NUL bytes between, which the copy keeps:
        # only the ends need reading back, and the bytes where 32-bit offsets run out.
        head, tail = b"Over 4 GiB\nof text\r\n", b"the end\n\x1aafter the Ctrl-Z"
        copied_head, copied_tail = b"Over 4 GiB\r\nof text\r\n", b"the end\r\n"
        tail_at = 4 * GIB + (1 << 20)
        needed = tail_at + GIB
        free = shutil.disk_usage(self.board.path).free
        if free < needed:
            self.skipTest("the copy needs %.1f GiB free in %s, %.1f GiB are"
                          % (needed / GIB, self.board.path, free / GIB))
        self.sparse("BULLS/HUGE.BBS", [(0, head), (tail_at, tail)])
        self.board.config(["BULLS", "OUT\\BLT1", "HUGE"])
        status, output, _ = self.board.run("NEWS.CFG", timeout=900)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.endswith(b"Copying BULLS\\HUGE.BBS\nTo OUT\\BLT1.BBS\n"), output)
        copy = self.board.join("OUT", "BLT1.BBS")
        shift = len(copied_head) - len(head)
        self.assertEqual(os.path.getsize(copy), tail_at + shift + len(copied_tail))
        with open(copy, "rb") as copied:
            self.assertEqual(copied.read(len(copied_head)), copied_head)
            for limit in (2 * GIB, 4 * GIB):  # of signed and unsigned 32-bit offsets
                copied.seek(limit - 4096)
                self.assertEqual(copied.read(8192), bytes(8192), limit)
            copied.seek(tail_at + shift - 4096)
            self.assertEqual(copied.read(), bytes(4096) + copied_tail)
        self.assertEqual(self.board.position(), "3")

    def test_files_over_4_gib_or_after_2038_in_the_way(self):
        # Each a file a rotation looks at: were any of them beyond the program's file offsets
        # or times, the look would fail and the copy with it.
        huge = [(0, b"old\r\n"), (5 * GIB, b"old end\r\n")]
        cases = [
            ("old variants over 4 GiB, one replaced and one deleted",
             ["OUT/BLT1.BBS", "OUT/BLT1.ANS"], None),
            ("bulletin dated after 2038", [], "BULLS/N1.BBS"),
            ("old variant dated after 2038", [], "OUT/BLT1.ANS"),
            ("configuration file dated after 2038", [], "NEWS.CFG"),
            ("position file dated after 2038", [], "NEWS.POS"),
        ]
        for label, large, dated in cases:
            with self.subTest(label):
                # Files made anew: a date after 2038, once set, stays in a file's access time.
                for name in ["NEWS.CFG", "NEWS.POS", "BULLS/N1.BBS"] + [
                        "OUT/" + variant for variant in self.out_variants()]:
                    if self.board.exists(name):
                        os.remove(self.board.join(name))
                self.board.config(["BULLS", "OUT\\BLT1", "N1"])
                self.bulletins(["N1"])
                self.board.write("OUT/BLT1.ANS", "old ans\r\n")
                self.board.write("NEWS.POS", "2")
                for name in large:
                    self.sparse(name, huge)
                if dated is not None:
                    os.utime(self.board.join(dated), (AFTER_2038, AFTER_2038))
                    if os.stat(self.board.join(dated)).st_mtime != AFTER_2038:
                        self.skipTest("the file system here keeps no dates after 2038")
                status, output, _ = self.board.run("NEWS.CFG")
                self.assertEqual(status, 0, output)
                self.assertNotIn(b"ERROR", output)
                self.assertEqual(self.out_variants(), ["BLT1.BBS"])
                self.assertEqual(self.out(), b"N1.BBS\r\n")
                self.assertEqual(self.board.position(), "3")


class PermissionTest(BoardTest):
    """Read-only files, with the program run as an unprivileged user."""

    def test_read_only_position_file(self):
        self.bulletins(["N1", "N2"])
        self.board.config(["BULLS", "OUT\\BLT1", "N1", "N2"])
        self.board.write("NEWS.POS", "3", mode=0o444)
        for _ in range(2):
            status, output, _ = self.kavel_as_nobody("NEWS.CFG")
            self.assertEqual(status, 1)
            self.assertTrue(output.endswith(
                b"ERROR: Unable to open \n         NEWS.POS to store position.\n"), output)
            self.assertEqual(self.out(), b"N2.BBS\r\n")
            self.assertEqual(self.board.position(), "3")

    def test_read_only_destination_variants(self):
        self.bulletins(["N1"], (".BBS", ".SCR"))
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        self.board.write("OUT/BLT1.ANS", "old ans", mode=0o444)
        self.board.write("OUT/BLT1.SCR", "old scr", mode=0o444)
        self.board.write("OUT/BLT1.RIP", "old rip")
        status, output, _ = self.kavel_as_nobody("NEWS.CFG")
        self.assertEqual(status, COPY_FAILED)
        self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"))
        # The read-only .SCR may not be replaced, so the old set stays exactly as it was.
        self.assertEqual(self.out_variants(), ["BLT1.ANS", "BLT1.RIP", "BLT1.SCR"])
        self.assertEqual(self.out("BLT1.ANS"), b"old ans")
        self.assertEqual(self.out("BLT1.SCR"), b"old scr")
        self.assertEqual(self.out("BLT1.RIP"), b"old rip")
        self.assertEqual(self.board.position(), "3")
        # Without the .SCR in the way, the read-only .ANS the bulletin lacks is still in the
        # way: it cannot be deleted, so the set cannot be replaced whole and the old one stays.
        os.chmod(self.board.join("OUT", "BLT1.SCR"), 0o644)
        self.board.write("NEWS.POS", "2")
        status, output, _ = self.kavel_as_nobody("NEWS.CFG")
        self.assertEqual(status, COPY_FAILED)
        self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"))
        self.assertEqual(self.out_variants(), ["BLT1.ANS", "BLT1.RIP", "BLT1.SCR"])
        self.assertEqual(self.out("BLT1.ANS"), b"old ans")
        self.assertEqual(self.out("BLT1.SCR"), b"old scr")


class DeviceNameTest(BoardTest):
    """Names that Windows keeps for devices are ordinary names: a bulletin, destination,
    configuration or position file called NUL or AUX is a file and never a device."""

    def test_device_names_are_files(self):
        for device in ("NUL", "AUX", "CON", "PRN", "COM1", "LPT9"):
            with self.subTest(device):
                self.bulletins([device], (".BBS", ".ANS"))
                self.board.config(["BULLS", "OUT\\" + device, device], name=device + ".CFG")
                status, output, _ = self.board.run(device + ".CFG", timeout=20)
                self.assertEqual(status, 0, output)
                self.assertEqual(self.out(device + ".BBS"), (device + ".BBS\r\n").encode())
                self.assertEqual(self.out(device + ".ANS"), (device + ".ANS\r\n").encode())
                self.assertEqual(self.board.position(device + ".POS"), "3")


# The helper that holds a file open as a node does; built for Windows only.
HOLD_OPEN = os.environ.get("KAVEL_HOLD_OPEN")


@unittest.skipUnless(HOLD_OPEN, "only Windows refuses to replace or delete a file that another "
                                "program holds open")
class HeldOpenTest(BoardTest):
    """A node showing the bulletin holds its file open, and Windows then refuses to replace or
    delete it: the run tries again until the node lets go, within --wait, and fails as any
    refused copy does when it never does. (Windows documents a rename that replaces a file
    held with delete sharing at once; wine refuses it, as it refuses MoveFileExW, so every case
    here waits under wine.)"""

    def hold(self, share, name):
        """Starts a holder of OUT/name sharing it as share says ("read": reading only; "all":
        reading, writing and deletion); returns once the file is held. release() lets go."""
        holder = self.board.adopt(subprocess.Popen(
            harness.EMULATOR + [HOLD_OPEN, share, "OUT\\" + name, "RELEASE"],
            cwd=self.board.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE))
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        holder.stdout.close()
        return holder

    def release(self):
        self.board.write("RELEASE", "")

    def fresh_board(self):
        self.board = harness.Board(self)

    def start(self, *args):
        return self.board.start(*args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @staticmethod
    def written(folder, new):
        """Whether every new text lies whole in a temporary in folder or is already in place."""
        texts = harness.temporary_texts(folder) + list(harness.read_set(folder, "BLT1").values())
        return all(text in texts for text in new.values())

    @staticmethod
    def finish(run):
        """The run's exit status, standard output and standard error once it ends."""
        out, err = run.communicate(timeout=60)
        return run.returncode, harness.lf_lines(out), harness.lf_lines(err).decode()

    def test_the_rotation_waits_for_the_node_to_let_go(self):
        """The holder lets go once every new variant lies whole in its temporary, so the run is
        then putting the set in place; it waits for the held variant and ends with the whole
        new set."""
        cases = [("a reader that shares reading only", "read", (".BBS", ".ANS")),
                 ("a reader that shares reading, writing and deletion", "all", (".BBS", ".ANS")),
                 ("a held variant the new bulletin lacks", "read", (".BBS",))]
        for label, share, variants in cases:
            with self.subTest(label):
                self.fresh_board()
                self.bulletins(["NEW"], variants)
                for variant in (".BBS", ".ANS"):
                    self.board.write("OUT/BLT1" + variant, "old" + variant)
                self.board.config(["BULLS", "OUT\\BLT1", "NEW"])
                holder = self.hold(share, "BLT1.ANS")
                run = self.start("--wait", "30", "NEWS.CFG")
                new = {v: ("NEW" + v + "\r\n").encode() for v in variants}
                folder = self.board.join("OUT")
                while run.poll() is None and not self.written(folder, new):
                    time.sleep(0.02)
                self.release()
                status, out, err = self.finish(run)
                self.assertEqual(holder.wait(60), 0)
                self.assertEqual((status, err), (0, ""), out)
                self.assertEqual(harness.read_set(folder, "BLT1"), new)
                self.assertEqual(harness.leftover_temporaries(folder), [])
                self.assertEqual(self.board.position(), "3")

    def test_a_node_that_never_lets_go_fails_the_copy(self):
        """Within the wait the run gives up: the old set stays whole, whichever variant is held
        (every name the set changes is waited for before the first rename), the position
        advances, and standard error names the variant. A reader that shares deletion is left
        out: Windows documents that its file is replaced at once."""
        replaced = r"cannot put Z:.*\\OUT\\%s in place: [^\n]+"
        cases = [("0", "BLT1.BBS", replaced % r"BLT1\.BBS"),
                 ("1", "BLT1.ANS", replaced % r"BLT1\.ANS"),
                 ("1", "BLT1.SCR", r"Z:.*\\OUT\\BLT1\.SCR is held open: the new bulletin lacks "
                                   r"it, and it cannot be deleted: [^\n]+")]
        old = {v: ("old" + v).encode() for v in (".BBS", ".ANS", ".SCR")}
        for wait, held, diagnostic in cases:
            with self.subTest(wait=wait, held=held):
                self.fresh_board()
                self.bulletins(["NEW"], (".BBS", ".ANS"))
                for variant, text in old.items():
                    self.board.write("OUT/BLT1" + variant, text)
                self.board.config(["BULLS", "OUT\\BLT1", "NEW"])
                self.hold("read", held)
                status, _, err = self.finish(self.start("--wait", wait, "NEWS.CFG"))
                self.release()
                self.assertEqual(status, COPY_FAILED, err)
                self.assertRegex(err, r"^kavel: NEWS\.CFG: bulletin NEW: %s\n$" % diagnostic)
                self.assertEqual(harness.read_set(self.board.join("OUT"), "BLT1"), old)
                self.assertEqual(harness.leftover_temporaries(self.board.join("OUT")), [])
                self.assertEqual(self.board.position(), "3")

if __name__ == "__main__":
    harness.BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
