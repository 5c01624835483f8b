"""A rotation is all or nothing: killed, interrupted, parallel and failing runs, readers,
read-only files and links never leave a destination set or a position file part old, part new.
Run as: /usr/bin/python3 test_safety.py <path to kavel>."""
import collections
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import harness
from harness import (NOBODY_IDS, VARIANTS, classify_set, last_colour_change,
                     leftover_temporaries, names_created, run_on_terminal_interrupted,
                     run_signalled_at, strace_works, system_calls, temporary_texts)

NOBODY, NOGROUP = NOBODY_IDS
START = 2  # the entry of the first bulletin
# Who runs kavel in the cases that run it both ways: the tests' own user, and nobody.
RUNNERS = {"root": None, "nobody": NOBODY_IDS}
COPY_FAILED = 2  # the exit status when a rotation's copy failed and its old set was kept


def text(label, size):
    """A bulletin text of about size bytes in DOS lines, which the copy leaves unchanged."""
    line = label.encode().ljust(38, b".") + b"\r\n"
    return line * max(1, size // len(line))


def limit_file_size(size):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


def copied_bulletin(output):
    """The bulletin whose first variant a run's output says it copied."""
    found = re.search(rb"^Copying BULLS\\(\w+)\.", output, re.M)
    return found.group(1).decode() if found else None


def rotation_from(stored, runs, entries):
    """The entries runs invocations use, one after another, from the stored position (None for
    no position file) with entries bulletins, and the position stored after the last."""
    count = START + entries
    used = []
    position = stored
    for _ in range(runs):
        if position is None or position > count - 1 or position < START:
            position = START
        used.append(position)
        position += 1
    return used, position


class BoardTest(unittest.TestCase):
    """A board in a scratch directory: BULLS holds the bulletins, OUT the destination set."""

    def setUp(self):
        self.board = harness.Board(self)


PARALLEL_SETS = {"ALPHA": (".BBS", ".ANS", ".SCR"), "BETA": (".BBS",),
                 "GAMMA": (".ANS", ".SRC", ".RIP"), "DELTA": VARIANTS}
# Eleven entries: eight runs never come back to the place they started from.
ROTATION = ["ALPHA", "BETA", "GAMMA", "DELTA"] * 2 + ["ALPHA", "BETA", "GAMMA"]


class ParallelTest(BoardTest):
    """Runs released at one moment: serialised, each rotating from where the one before it
    stopped, each set whole."""
    RUNS = 8

    def setUp(self):
        super().setUp()
        self.texts = {}
        for name, variants in PARALLEL_SETS.items():
            self.texts[name] = {extension: text(name + extension, 256 << 10)
                                for extension in variants}
            self.board.bulletin(name, self.texts[name])

    def run_together(self, configs):
        results = []
        for process in self.board.start_together([harness.command([c]) for c in configs]):
            output, _ = process.communicate(timeout=120)
            results.append((process.returncode, output))
        return results

    def check_round(self, results, stored, name="NEWS.POS"):
        """Checks that the runs advanced the rotation exactly once each; the entries used."""
        self.assertEqual([status for status, _ in results], [0] * len(results), results)
        self.assertEqual([output for _, output in results if b"ERROR" in output], [])
        used, after = rotation_from(stored, len(results), len(ROTATION))
        self.assertEqual(self.board.position(name), str(after))
        self.assertEqual(collections.Counter(copied_bulletin(output) for _, output in results),
                         collections.Counter(ROTATION[entry - START] for entry in used))
        return used

    def test_runs_sharing_board_and_position(self):
        self.board.config(["BULLS", "OUT\\BLT1"] + ROTATION)
        stored = None
        for round_number in range(3):
            with self.subTest(round=round_number):
                results = self.run_together(["NEWS.CFG"] * self.RUNS)
                used = self.check_round(results, stored)
                self.assertEqual(self.board.in_place(), self.texts[ROTATION[used[-1] - START]])
                self.assertEqual(self.board.temporaries(), [])
            stored = int(self.board.position())

    def test_runs_sharing_a_position_file_only(self):
        configs = []
        for number in range(1, self.RUNS + 1):
            self.board.write("OUT%d/.keep" % number, "")
            self.board.config(["BULLS", "OUT%d\\BLT1" % number] + ROTATION, "CFG%d/NEWS.CFG" % number)
            configs.append("CFG%d\\NEWS.CFG" % number)  # every run stores in NEWS.POS
        stored = None
        for round_number in range(2):
            with self.subTest(round=round_number):
                results = self.run_together(configs)
                self.check_round(results, stored)
                for number, (_, output) in enumerate(results, 1):
                    self.assertEqual(self.board.in_place("OUT%d/BLT1" % number),
                                     self.texts[copied_bulletin(output)], number)
                folders = ["OUT%d" % number for number in range(1, self.RUNS + 1)]
                self.assertEqual(self.board.temporaries(".", *folders), [])
            stored = int(self.board.position())

    def test_runs_sharing_a_destination_only(self):
        names = list(PARALLEL_SETS)
        for number in range(self.RUNS):
            self.board.config(["BULLS", "OUT\\BLT1"] + names, "P%d.CFG" % number)
        wholes = list(self.texts.values())
        for round_number in range(5):
            with self.subTest(round=round_number):
                for number in range(self.RUNS):
                    self.board.write("P%d.POS" % number, str(START + (number + round_number) % 4))
                results = self.run_together(["P%d.CFG" % number for number in range(self.RUNS)])
                self.assertEqual([status for status, _ in results], [0] * self.RUNS, results)
                self.assertEqual([output for _, output in results if b"ERROR" in output], [])
                for number in range(self.RUNS):
                    self.assertEqual(self.board.position("P%d.POS" % number),
                                     str(START + 1 + (number + round_number) % 4))
                self.assertIn(self.board.in_place(), wholes)
                self.assertEqual(self.board.temporaries(), [])


class OtherCaseTest(BoardTest):
    def test_names_in_another_case_are_replaced_and_deleted(self):
        # The set keeps one file per variant: the old name found without regard to case is
        # replaced, not joined by a second spelling.
        self.board.bulletin("N1", {".BBS": b"N1.BBS\r\n", ".ANS": b"N1.ANS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        self.board.write("OUT/blt1.bbs", "old bbs")
        self.board.write("OUT/Blt1.Rip", "old rip")
        self.board.write("news.pos", "2")
        status, output, _ = self.board.run("NEWS.CFG")
        self.assertEqual(status, 0, output)
        self.assertEqual(self.board.listing("OUT"),
                         [harness.LOCK_FILE, ".keep", "BLT1.ANS", "blt1.bbs"])
        self.assertEqual(self.board.read("OUT/blt1.bbs"), b"N1.BBS\r\n")
        self.assertEqual(self.board.read("news.pos"), b"3")
        self.assertFalse(self.board.exists("NEWS.POS"))


class LockTest(BoardTest):
    def test_waits_while_another_holds_a_folder(self):
        self.board.bulletin("N1", {".BBS": b"N1.BBS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        # The destination folder, and the current folder where the position file lives.
        for folder in ("OUT", "."):
            with self.subTest(folder=folder):
                self.board.put_in_place({".BBS": b"old"})
                self.board.write("NEWS.POS", "2")
                held = harness.hold_folder_lock(self.board.join(folder))
                try:
                    process = self.board.start("NEWS.CFG", stdout=subprocess.PIPE,
                                               stderr=subprocess.STDOUT)
                    time.sleep(0.5)
                    self.assertIsNone(process.poll())
                    self.assertEqual((self.board.in_place(), self.board.position()), ({".BBS": b"old"}, "2"))
                finally:
                    os.close(held)
                output, _ = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 0, output)
                self.assertEqual((self.board.in_place(), self.board.position()),
                                 ({".BBS": b"N1.BBS\r\n"}, "3"))


    def test_crossed_folders_are_locked_in_one_order(self):
        # One list rotates into B and keeps its position in A, where it runs; the other the
        # reverse. Were each to lock its destination first, two runs started together could
        # each hold the folder the other waits for until the wait ran out.
        for name in ("N1", "N2"):
            self.board.bulletin(name, {".BBS": name.encode() + b".BBS\r\n"})
        crossed = {"A": "B", "B": "A"}
        for here, there in crossed.items():
            self.board.write(there + "/.keep", "")
            self.board.config(["..\\BULLS", "..\\" + there + "\\BLT1", "N1", "N2"],
                              here + "/NEWS.CFG")
        # Which folder each takes first: while A is held elsewhere, a run that holds B is
        # waiting for A as its second.
        first = {}
        for here in crossed:
            held = harness.hold_folder_lock(self.board.join("A"))
            try:
                run = self.board.start("-C", here, "NEWS.CFG", stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT)
                harness.wait_until_open(run, self.board.join("A", harness.LOCK_FILE))
                first[here] = "B" if harness.lock_held(self.board.join("B")) else "A"
            finally:
                os.close(held)
            output, _ = run.communicate(timeout=60)
            self.assertEqual(run.returncode, 0, output)
        self.assertEqual(first["A"], first["B"], first)
        # Started together, neither waits on the other: both rotate on to their second bulletin.
        runs = self.board.start_together([harness.command(["-C", here, "--wait", "60", "NEWS.CFG"])
                                          for here in crossed])
        for run in runs:
            output, _ = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 0, output)
        for here, there in crossed.items():
            self.assertEqual(self.board.in_place(there + "/BLT1"), {".BBS": b"N2.BBS\r\n"})
            self.assertEqual(self.board.position(here + "/NEWS.POS"), "4")


class KillTest(BoardTest):
    """kill -9 at random moments of a rotation of a few MiB."""
    KILLS = 30
    OLD = {".BBS": text("old bbs", 64 << 10), ".ANS": text("old ans", 16 << 10),
           ".RIP": text("old rip", 8 << 10)}
    # The first variant small: where a copy has no name until it is whole (O_TMPFILE), the
    # finished .BBS waits under its temporary name while the large .ANS is written, so kills
    # still leave temporaries for the next run to sweep.
    NEW = {".BBS": text("new bbs", 64 << 10), ".ANS": text("new ans", 4 << 20),
           ".SCR": text("new scr", 256 << 10)}

    def reset(self):
        self.board.put_in_place(self.OLD)
        self.board.write("NEWS.POS", "3")

    def test_killed_runs_leave_whole_sets(self):
        self.board.bulletin("OLD", self.OLD)
        self.board.bulletin("NEW", self.NEW)
        self.board.config(["BULLS", "OUT\\BLT1", "OLD", "NEW"])
        self.reset()
        began = time.monotonic()
        self.assertEqual(self.board.run("NEWS.CFG")[0], 0)
        duration = time.monotonic() - began
        self.assertEqual(self.board.in_place(), self.NEW)

        seed = random.randrange(1 << 30)
        moments = random.Random(seed)
        outcomes = collections.Counter()
        problems = []
        for kill in range(self.KILLS):
            self.reset()
            process = self.board.start("NEWS.CFG", stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            delay = moments.uniform(0, duration * 1.1)
            time.sleep(delay)
            process.kill()
            process.wait()
            state = classify_set(self.board.in_place(), self.OLD, self.NEW,
                                 temporary_texts(self.board.join("OUT")))
            position = self.board.position()
            outcomes[state] += 1
            left = leftover_temporaries(self.board.join("OUT"))
            if left:
                outcomes["temporaries left by the kill"] += 1
                # What a run killed while it stored the position leaves beside the position file.
                shutil.copy(self.board.join("OUT", left[0]), self.board.join(left[0]))
            where = "kill %d after %.4f s: " % (kill, delay)
            if state in ("cut", "mixed"):
                problems.append(where + "set %s: %s" % (state, self.describe()))
            if position not in ("3", "4"):
                problems.append(where + "position file holds %r" % position)
                continue
            if position == "4" and state != "new":
                problems.append(where + "position stored before the set was whole: " + state)
            # The next run removes what the killed one left and rotates from the stored place.
            status, output, _ = self.board.run("NEWS.CFG")
            expected, stored = (self.NEW, "4") if position == "3" else (self.OLD, "3")
            if status != 0 or self.board.in_place() != expected or self.board.position() != stored:
                problems.append(where + "next run: status %d, set %s, position %r, output %r" % (
                    status, classify_set(self.board.in_place(), self.OLD, self.NEW), self.board.position(),
                    output[-200:]))
            if self.board.temporaries():
                problems.append(where + "left after the next run: %s" % self.board.temporaries())
        self.assertEqual(problems, [], "seed %d, outcomes %s" % (seed, dict(outcomes)))
        # The kills fell into the copy, so the clean-up of an earlier run was exercised.
        self.assertGreater(outcomes["temporaries left by the kill"], 0, dict(outcomes))

    def describe(self):
        return {extension: len(data) if data is not None else None
                for extension, data in self.board.in_place().items()}


class ReaderTest(BoardTest):
    def test_readers_see_whole_texts(self):
        texts = {name: text(name + " bbs", 1 << 20) for name in ("R1", "R2", "R3")}
        for name, data in texts.items():
            self.board.bulletin(name, {".BBS": data, ".ANS": text(name + " ans", 64 << 10)})
        self.board.config(["BULLS", "OUT\\BLT1", "R1", "R2", "R3"])
        self.assertEqual(self.board.run("NEWS.CFG")[0], 0)
        wholes = {data: "whole" for data in texts.values()}
        reads = collections.Counter()
        stop = threading.Event()
        target = self.board.join("OUT", "BLT1.BBS")
        reader = threading.Thread(
            target=lambda: reads.update(harness.whole_reads(target, wholes, stop.is_set)))
        reader.start()
        try:
            statuses = [self.board.run("NEWS.CFG")[0] for _ in range(15)]
        finally:
            stop.set()
            reader.join()
        self.assertEqual(statuses, [0] * 15)
        self.assertEqual((reads["cut"], reads["missing"]), (0, 0), dict(reads))
        self.assertGreater(reads["whole"], 15)


class ReadOnlyTest(BoardTest):
    """No write permission bit: read-only for everyone, root included."""

    def test_read_only_destination_variants(self):
        self.board.bulletin("N1", {".BBS": b"N1.BBS\r\n", ".SCR": b"N1.SCR\r\n"})
        self.board.bulletin("N2", {".BBS": b"N2.BBS\r\n"})
        # (label, bulletin, old set, read-only variants, set after, end of the output)
        cases = [
            ("one the source has", "N1",
             {".BBS": b"old bbs", ".SCR": b"old scr", ".RIP": b"old rip"}, (".SCR",),
             {".BBS": b"old bbs", ".SCR": b"old scr", ".RIP": b"old rip"},
             b"To OUT\\BLT1.BBS\nERROR: Unable to copy files!\n"),
            # It cannot be deleted, so the set cannot be replaced whole.
            ("one the source lacks", "N2",
             {".BBS": b"old bbs", ".ANS": b"old ans", ".RIP": b"old rip"}, (".ANS",),
             {".BBS": b"old bbs", ".ANS": b"old ans", ".RIP": b"old rip"},
             b"Copying BULLS\\N2.BBS\nTo OUT\\BLT1.BBS\nERROR: Unable to copy files!\n"),
        ]
        for runner in RUNNERS:
            for label, bulletin, old, read_only, after, ending in cases:
                with self.subTest(label, runner=runner):
                    self.board.config(["BULLS", "OUT\\BLT1", bulletin])
                    self.board.write("NEWS.POS", "2")
                    self.board.put_in_place(old)
                    if runner == "nobody":
                        self.board.hand_to(NOBODY_IDS)
                    for extension in read_only:
                        os.chmod(self.board.join("OUT", "BLT1" + extension), 0o444)
                    status, output, _ = self.board.run("NEWS.CFG", runner=RUNNERS[runner])
                    self.assertEqual(status, COPY_FAILED)
                    self.assertTrue(output.endswith(ending), output)
                    self.assertEqual(self.board.in_place(), after)
                    for extension in read_only:
                        self.assertEqual(os.stat(self.board.join("OUT", "BLT1" + extension))
                                         .st_mode & 0o777, 0o444)
                    self.assertEqual(self.board.position(), "3")
                    self.assertEqual(self.board.temporaries(), [])

    def test_destination_folder_closed_to_the_runner(self):
        # Writable old variants in a folder nobody may not write: no temporary can be made
        # beside them, so nothing is replaced, not even in place.
        self.board.bulletin("N1", {".BBS": b"N1.BBS\r\n", ".ANS": b"N1.ANS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        self.board.put_in_place({".BBS": b"old bbs", ".RIP": b"old rip"})
        self.board.write("NEWS.POS", "2")
        self.board.hand_to(NOBODY_IDS)
        for extension in (".BBS", ".RIP"):
            os.chmod(self.board.join("OUT", "BLT1" + extension), 0o666)
        os.chmod(self.board.join("OUT"), 0o555)
        status, output, _ = self.board.run("NEWS.CFG", runner=NOBODY_IDS)
        self.assertEqual(status, COPY_FAILED)
        self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"), output)
        self.assertEqual(self.board.in_place(), {".BBS": b"old bbs", ".RIP": b"old rip"})
        self.assertEqual(self.board.position(), "3")

    def test_read_only_position_file(self):
        self.board.bulletin("N1", {".BBS": b"N1.BBS\r\n"})
        self.board.bulletin("N2", {".BBS": b"N2.BBS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "N1", "N2"])
        for runner in RUNNERS:
            with self.subTest(runner=runner):
                self.board.put_in_place({".BBS": b"old"})
                self.board.write("NEWS.POS", "3")
                if runner == "nobody":
                    self.board.hand_to(NOBODY_IDS)
                os.chmod(self.board.join("NEWS.POS"), 0o444)
                status, output, _ = self.board.run("NEWS.CFG", runner=RUNNERS[runner])
                self.assertEqual(status, 1)
                self.assertTrue(output.endswith(
                    b"ERROR: Unable to open \n         NEWS.POS to store position.\n"), output)
                self.assertEqual(self.board.position(), "3")
                self.assertEqual(os.stat(self.board.join("NEWS.POS")).st_mode & 0o777, 0o444)
                self.assertEqual(self.board.in_place(), {".BBS": b"N2.BBS\r\n"})  # copied before
                self.assertEqual(self.board.temporaries(), [])
                os.chmod(self.board.join("NEWS.POS"), 0o644)

    def test_replaced_files_keep_mode_owner_and_group(self):
        self.board.bulletin("N1", {".BBS": b"N1.BBS\r\n", ".ANS": b"N1.ANS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        # (runner, file, mode, owner and group before, owner and group after)
        cases = [
            ("root", "OUT/BLT1.BBS", 0o640, (NOBODY, NOGROUP), (NOBODY, NOGROUP)),
            ("root", "OUT/BLT1.ANS", 0o604, (0, NOGROUP), (0, NOGROUP)),
            # As root a position file is root's alone: another user's would choose the bulletin.
            ("root", "NEWS.POS", 0o640, (0, NOGROUP), (0, NOGROUP)),
            ("nobody", "OUT/BLT1.BBS", 0o666, (NOBODY, NOGROUP), (NOBODY, NOGROUP)),
            ("nobody", "NEWS.POS", 0o606, (NOBODY, NOGROUP), (NOBODY, NOGROUP)),
        ]
        for runner in RUNNERS:
            with self.subTest(runner=runner):
                self.board.put_in_place({".BBS": b"old bbs", ".ANS": b"old ans"})
                self.board.write("NEWS.POS", "2")
                if runner == "nobody":
                    self.board.hand_to(NOBODY_IDS)
                mine = [case for case in cases if case[0] == runner]
                for _, name, mode, (owner, group), _ in mine:
                    os.chown(self.board.join(name), owner, group)
                    os.chmod(self.board.join(name), mode)
                status, output, _ = self.board.run("NEWS.CFG", runner=RUNNERS[runner],
                                                preexec_fn=lambda: os.umask(0o022))
                self.assertEqual(status, 0, output)
                self.assertEqual(self.board.in_place(), {".BBS": b"N1.BBS\r\n", ".ANS": b"N1.ANS\r\n"})
                self.assertEqual(self.board.position(), "3")
                for _, name, mode, _, (owner, group) in mine:
                    status_after = os.lstat(self.board.join(name))
                    self.assertEqual((oct(status_after.st_mode), status_after.st_uid,
                                      status_after.st_gid),
                                     (oct(0o100000 | mode), owner, group), name)


class LinkTest(BoardTest):
    def test_links_replaced_as_names_and_read_through(self):
        for runner in RUNNERS:
            with self.subTest(runner=runner):
                self.links_case(runner)

    def links_case(self, runner):
        shutil.rmtree(self.board.join("STORE"), ignore_errors=True)
        self.board.put_in_place({})
        for name in ("NEWS.POS", "NEWS.CFG", "BULLS/NEW.BBS"):
            if self.board.exists(name):
                os.remove(self.board.join(name))
        self.board.write("STORE/TARGET.BBS", "target bbs")
        self.board.write("STORE/TARGET.RIP", "target rip")
        self.board.write("STORE/REAL.POS", "3")
        self.board.write("STORE/REAL.CFG", "BULLS\r\nOUT\\BLT1\r\nOLD\r\nNEW\r\n")
        self.board.write("STORE/new.bbs", "new bbs\r\n")
        self.board.bulletin("OLD", {".BBS": b"old bbs\r\n"})
        self.board.bulletin("NEW", {".ANS": b"new ans\r\n"})
        links = {"OUT/BLT1.BBS": "../STORE/TARGET.BBS",   # a variant the new bulletin has
                 "OUT/BLT1.ANS": "../STORE/NOWHERE",      # dangling
                 "OUT/BLT1.RIP": "../STORE/TARGET.RIP",   # a variant it lacks
                 "NEWS.POS": "STORE/REAL.POS",
                 "NEWS.CFG": "STORE/REAL.CFG",            # read through
                 "BULLS/NEW.BBS": "../STORE/new.bbs"}     # read through
        for name, target in links.items():
            os.symlink(target, self.board.join(name))
        if runner == "nobody":
            self.board.hand_to(NOBODY_IDS)
        status, output, _ = self.board.run("NEWS.CFG", runner=RUNNERS[runner])
        self.assertEqual(status, 0, output)
        self.assertEqual(self.board.in_place(), {".BBS": b"new bbs\r\n", ".ANS": b"new ans\r\n"})
        for name in ("OUT/BLT1.BBS", "OUT/BLT1.ANS", "NEWS.POS"):
            self.assertFalse(os.path.islink(self.board.join(name)), name)
        self.assertFalse(self.board.exists("OUT/BLT1.RIP"))
        self.assertEqual(self.board.position(), "4")
        self.assertEqual(self.board.read("STORE/TARGET.BBS"), b"target bbs")
        self.assertEqual(self.board.read("STORE/TARGET.RIP"), b"target rip")
        self.assertEqual(self.board.read("STORE/REAL.POS"), b"3")
        self.assertFalse(self.board.exists("STORE/NOWHERE"))
        self.assertEqual(self.board.temporaries("OUT", ".", "STORE"), [])

    def test_same_file_guard_for_a_source_that_cannot_be_opened(self):
        self.board.write("BULLS/NEWS1.BBS", "keep me\r\n")
        self.board.config(["BULLS", "BULLS\\NEWS1", "NEWS1"])
        for runner in RUNNERS:
            with self.subTest(runner=runner):
                self.board.write("NEWS.POS", "2")
                if runner == "nobody":
                    self.board.hand_to(NOBODY_IDS)
                os.chmod(self.board.join("BULLS", "NEWS1.BBS"), 0o200)  # write-only
                status, output, _ = self.board.run("NEWS.CFG", runner=RUNNERS[runner])
                self.assertEqual(status, COPY_FAILED)
                self.assertIn(b"ERROR : Source and destination are the same file\n         "
                              b"BULLS\\NEWS1.BBS\n", output)
                self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"), output)
                self.assertEqual(self.board.read("BULLS/NEWS1.BBS"), b"keep me\r\n")
                self.assertEqual(os.stat(self.board.join("BULLS", "NEWS1.BBS")).st_mode & 0o777,
                                 0o200)
                self.assertEqual(self.board.position(), "3")
                self.assertEqual(self.board.temporaries("BULLS", "."), [])


class SignalTest(BoardTest):
    """Ctrl-C, termination and hang-up on a terminal, in the pause and in a copy."""
    OLD = {".BBS": text("old bbs", 4096), ".RIP": text("old rip", 4096)}
    NEW = {".BBS": text("new bbs", 64 << 20), ".ANS": text("new ans", 4096)}

    def test_interrupted_runs(self):
        self.board.bulletin("OLD", self.OLD)
        self.board.bulletin("NEW", self.NEW)
        self.board.config(["BULLS", "OUT\\BLT1", "OLD", "NEW"])
        pause, copy = ("Compiled ", 0.3), ("To OUT\\BLT1.BBS", 0.0)
        # (label, interruption, the signal that ends the run, arguments, moment)
        cases = [
            ("SIGINT in the pause", signal.SIGINT, signal.SIGINT, ["NEWS.CFG", "INFO"], pause),
            ("SIGTERM in the pause", signal.SIGTERM, signal.SIGTERM, ["NEWS.CFG", "INFO"], pause),
            ("SIGHUP in the pause", signal.SIGHUP, signal.SIGHUP, ["INFO"], pause),
            ("SIGINT in a copy", signal.SIGINT, signal.SIGINT, ["NEWS.CFG"], copy),
            ("SIGTERM in a copy", signal.SIGTERM, signal.SIGTERM, ["NEWS.CFG"], copy),
            ("SIGHUP in a copy", signal.SIGHUP, signal.SIGHUP, ["NEWS.CFG"], copy),
            ("Ctrl-C in a copy", b"\x03", signal.SIGINT, ["NEWS.CFG"], copy),
            ("SIGTERM while another run holds the folder", signal.SIGTERM, signal.SIGTERM,
             ["NEWS.CFG"], ("NEW", 0.3)),
        ]
        states_in_copies = []
        for label, interruption, ending, args, (shown, delay) in cases:
            with self.subTest(label):
                self.board.put_in_place(self.OLD)
                self.board.write("NEWS.POS", "3")
                held = harness.hold_folder_lock(self.board.join("OUT")) if "holds" in label \
                    else None
                try:
                    screen, status, raw, interrupted = run_on_terminal_interrupted(
                        args, self.board.path, shown, interruption, delay)
                finally:
                    if held is not None:
                        os.close(held)
                self.assertTrue(interrupted, raw[-300:])
                self.assertEqual(status, -ending)
                self.assertEqual(last_colour_change(raw), b"\x1b[0m", raw[-100:])
                attrs = screen.cursor.attrs
                self.assertEqual((attrs.fg, attrs.bg, attrs.bold), ("default", "default", False))
                self.assertEqual(self.board.temporaries(), [])
                state = classify_set(self.board.in_place(), self.OLD, self.NEW)
                if shown == copy[0]:
                    states_in_copies.append(state)
                expected_position = {"old": "3", "new": "4"}.get(state)
                self.assertIsNotNone(expected_position, "set is " + state)
                self.assertEqual(self.board.position(), expected_position)
                if "NEWS.CFG" in args and shown == pause[0]:
                    self.assertEqual(state, "new")  # the rotation ended before the pause
                if "holds" in label:
                    self.assertEqual(state, "old")
        # At least one interruption came in the middle of a copy and had temporaries to remove.
        self.assertIn("old", states_in_copies)


@unittest.skipIf(harness.WINDOWS, "strace traces host programs only")
@harness.not_under_emulator("strace would trace the emulator's system calls, not kavel's")
@unittest.skipUnless(strace_works(), "strace is not installed or may not trace here")
class InterruptionPointTest(BoardTest):
    """A signal at each system call of a rotation in turn, sent by strace as the call is made:
    no moment leaves a temporary, a part set or a position ahead of its set."""
    # The C library moves a file with whichever of these the system has (aarch64 has no rename,
    # RISC-V only renameat2) and removes one with unlink or, where there is none, unlinkat. "?"
    # lets strace pass over a name this system lacks.
    RENAMES = ("rename", "renameat", "renameat2")
    CALLS = ("openat", "read", "write", "fsync", "fchmod", "linkat", "close", "?rename",
             "?renameat", "?renameat2", "?unlink", "unlinkat", "flock", "rt_sigprocmask")
    OLD = {".BBS": b"old bbs\r\n", ".ANS": b"old ans\r\n", ".RIP": b"old rip\r\n"}
    NEW = {".BBS": text("new bbs", 64 << 10), ".ANS": b"new ans\r\n", ".SCR": b"new scr\r\n"}

    def reset(self):
        self.board.put_in_place(self.OLD)
        self.board.write("NEWS.POS", "3")
        for name in self.board.temporaries():
            os.remove(self.board.join(name))

    def test_signal_at_every_system_call(self):
        self.board.bulletin("OLD", self.OLD)
        self.board.bulletin("NEW", self.NEW)
        self.board.config(["BULLS", "OUT\\BLT1", "OLD", "NEW"])
        # The first run makes the lock files, which later runs find in place: counted after it.
        for _ in range(2):
            self.reset()
            counts = system_calls(["NEWS.CFG"], self.board.path, self.CALLS)
        self.assertGreater(sum(counts.get(call, 0) for call in self.RENAMES), 0, counts)
        signals = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
        problems = []
        points = [(call, number)
                  for call in sorted(counts) for number in range(1, counts[call] + 1)]
        for index, (call, number) in enumerate(points):
            self.reset()
            chosen = signals[index % len(signals)]
            status, _ = run_signalled_at(["NEWS.CFG"], self.board.path, call, number, chosen)
            state = classify_set(self.board.in_place(), self.OLD, self.NEW)
            position, left = self.board.position(), self.board.temporaries()
            if (status != -chosen or left or state not in ("old", "new")
                    or position not in ("3", "4") or (position == "4" and state != "new")):
                problems.append("%s at %s call %d: status %d, set %s, position %r, left %s" % (
                    signal.Signals(chosen).name, call, number, status, state, position, left))
        self.assertEqual(problems, [], "%d points" % len(points))


@unittest.skipIf(harness.WINDOWS, "strace traces host programs only")
@harness.not_under_emulator("strace would trace the emulator's system calls, not kavel's")
@unittest.skipUnless(strace_works(), "strace is not installed or may not trace here")
class DurabilityTest(BoardTest):
    """From a traced rotation: each new variant and the position are synced before they are
    named or moved into place, and the destination folder and the current folder are synced
    after their names changed, so a power cut leaves the old set or the new one."""

    def test_every_file_and_folder_synced_in_order(self):
        new = {".BBS": b"new bbs\r\n", ".ANS": b"new ans\r\n", ".SCR": b"new scr\r\n"}
        self.board.bulletin("NEW", new)
        self.board.config(["BULLS", "OUT\\BLT1", "NEW"])
        log = self.board.join("strace.log")
        placed = [self.board.join("OUT", "BLT1" + extension) for extension in new] + [
            self.board.join("NEWS.POS")]
        # Copies without a name (O_TMPFILE) named through /proc; then, where the destination
        # folder's file system refuses them (its first O_TMPFILE fails as such a one fails),
        # named temporaries made with O_EXCL. The lock files are made first, so that both runs
        # open the same files in the same order up to the refusal.
        self.assertEqual(self.board.run("NEWS.CFG")[0], 0)
        nameless_at = None
        for label in ("nameless", "named"):
            with self.subTest(label):
                self.board.put_in_place({".BBS": b"old bbs\r\n", ".RIP": b"old rip\r\n"})
                refused = () if label == "nameless" else (
                    "-e", "inject=openat:error=EOPNOTSUPP:when=%d" % nameless_at)
                moved, faults = harness.traced_durability(["NEWS.CFG"], self.board.path, log,
                                                          refused)
                with open(log) as lines:
                    opens = [line for line in lines if re.match(r"\d+\s+openat\(", line)]
                if nameless_at is None:
                    nameless_at = next((number for number, line in enumerate(opens, 1)
                                        if "O_TMPFILE" in line), None)
                    if nameless_at is None:
                        self.skipTest("the scratch folder's file system makes no file without "
                                      "a name")
                else:
                    self.assertTrue(any("O_EXCL" in line and "/OUT>, \".kavel-" in line
                                        for line in opens), opens)
                self.assertEqual(self.board.in_place(), new)
                self.assertEqual(sorted(moved), sorted(placed))
                self.assertEqual(faults, [])


class MemoryTest(BoardTest):
    """Address-space limits from too small to start to large enough to finish."""
    OLD = {".BBS": b"old bbs\r\n", ".RIP": b"old rip\r\n"}
    NEW = {".BBS": text("new bbs", 3 << 20), ".ANS": text("new ans", 64 << 10)}

    @unittest.skipIf(os.environ.get("KAVEL_SANITIZED") == "1",
                     "an address-space limit cannot work under AddressSanitizer")
    @harness.not_under_emulator("an address-space limit would hold the emulator, whose own "
                                "reservations decide what fails")
    def test_allocation_failures(self):
        self.board.bulletin("OLD", self.OLD)
        self.board.bulletin("NEW", self.NEW)
        self.board.config(["BULLS", "OUT\\BLT1", "OLD", "NEW"])
        outcomes = collections.Counter()
        # Steps small enough to land between the loader's failing and the run's finishing, a
        # window of some 100 KiB whose place moves with the binary's size.
        for limit in range(1 << 20, (12 << 20) + 1, 32 << 10):
            with self.subTest(limit=limit):
                self.board.put_in_place(self.OLD)
                self.board.write("NEWS.POS", "3")
                done = subprocess.run(["prlimit", "--as=%d" % limit] +
                                      harness.command(["NEWS.CFG"]), cwd=self.board.path,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                status, output = done.returncode, done.stdout
                self.assertNotIn(status, (134, -signal.SIGABRT), done.stderr)
                self.assertEqual(self.board.temporaries(), [])
                if status == 0:
                    outcomes["complete"] += 1
                    self.assertEqual((self.board.in_place(), self.board.position()), (self.NEW, "4"))
                elif output == b"":
                    outcomes["did not start"] += 1
                    self.assertEqual((self.board.in_place(), self.board.position()), (self.OLD, "3"))
                else:
                    outcomes["memory"] += 1
                    self.assertEqual(status, 1, output)
                    self.assertTrue(output.endswith(b"Memory allocation error.\n"), output[-300:])
                    self.assertEqual((self.board.in_place(), self.board.position()), (self.OLD, "3"))
        self.assertGreater(outcomes["memory"], 0, dict(outcomes))
        self.assertGreater(outcomes["complete"], 0, dict(outcomes))


class KeepsOldSetTest(BoardTest):
    """Failures of a copy leave the old set whole and still advance the position."""
    OLD = {".BBS": b"old bbs\r\n", ".ANS": b"old ans\r\n", ".RIP": b"old rip\r\n"}

    def check_old_set_kept(self, status, output, messages):
        self.assertEqual(status, COPY_FAILED)
        self.assertTrue(output.endswith(messages + b"ERROR: Unable to copy files!\n"), output)
        self.assertEqual(self.board.in_place(), self.OLD)
        self.assertEqual(self.board.position(), "3")
        self.assertEqual(self.board.temporaries(), [])

    def test_bulletin_without_any_variant(self):
        self.board.bulletin("NEWS1", {".BBS": b"NEWS1.BBS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "NEWS1 "])  # "NEWS1 .BBS" and so on do not exist
        self.board.put_in_place(self.OLD)
        self.board.write("NEWS.POS", "2")
        status, output, _ = self.board.run("NEWS.CFG")
        self.check_old_set_kept(status, output, b"")
        self.assertNotIn(b"Copying", output)

    def test_destination_variant_that_is_not_a_file(self):
        self.board.bulletin("NEW", {".BBS": b"NEW.BBS\r\n", ".ANS": b"NEW.ANS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "NEW"])
        for kind, make in (("directory", os.mkdir), ("FIFO", os.mkfifo)):
            with self.subTest(kind):
                self.board.put_in_place(self.OLD)
                os.remove(self.board.join("OUT", "BLT1.ANS"))
                make(self.board.join("OUT", "BLT1.ANS"))
                self.board.write("NEWS.POS", "2")
                status, output, _ = self.board.run("NEWS.CFG", timeout=20)
                self.assertEqual(status, COPY_FAILED)
                self.assertTrue(output.endswith(
                    b"To OUT\\BLT1.BBS\nERROR: Unable to copy files!\n"), output)
                self.assertEqual(self.board.in_place(),
                                 {".BBS": b"old bbs\r\n", ".ANS": None, ".RIP": b"old rip\r\n"})
                self.assertEqual(self.board.position(), "3")
                self.assertEqual(self.board.temporaries(), [])

    def test_disk_full_in_the_second_variant(self):
        self.board.bulletin("NEW", {".BBS": b"x" * 2000, ".ANS": b"y" * 10000})
        self.board.config(["BULLS", "OUT\\BLT1", "NEW"])
        self.board.put_in_place(self.OLD)
        self.board.write("NEWS.POS", "2")
        status, output, _ = self.board.run("NEWS.CFG", preexec_fn=limit_file_size(4096))
        self.check_old_set_kept(status, output, b"Copying BULLS\\NEW.BBS\nTo OUT\\BLT1.BBS\n"
                                b"Copying BULLS\\NEW.ANS\nTo OUT\\BLT1.ANS\n")


class UnreadableTest(BoardTest):
    """What cannot be looked up or read is an error of the copy, never a missing variant."""
    OLD = {".BBS": b"old bbs\r\n", ".ANS": b"old ans\r\n", ".RIP": b"old rip\r\n"}
    FIVE = {extension: ("N1" + extension + "\r\n").encode() for extension in VARIANTS}

    def test_unreadable_folders_and_variants(self):
        os.symlink("/proc/self/mem", self.board.join("BULLS", "MEM.ANS"))
        self.board.bulletin("MEM", {".BBS": b"MEM.BBS\r\n"})
        # (label, runner, bulletin entry, source files, mode of BULLS/SUB, modes of files,
        #  set after)
        # Root's case first: root works only in a tree no other user may write.
        cases = [
            ("variant with a read error", "root", "MEM", {}, None, {}, self.OLD),
            ("subfolder closed", "nobody", "SUB\\N1",
             {"SUB/N1.BBS": b"N1.BBS\r\n", "SUB/N1.ANS": b"N1.ANS\r\n"}, 0o000, {}, self.OLD),
            ("other case in a folder that cannot be listed", "nobody", "SUB\\N1",
             {"SUB/N1.BBS": b"N1.BBS\r\n", "SUB/n1.ans": b"N1.ANS\r\n"}, 0o311, {}, self.OLD),
            ("lacking variants in a folder that cannot be listed", "nobody", "SUB\\N1",
             {"SUB/N1.BBS": b"N1.BBS\r\n"}, 0o311, {}, self.OLD),
            ("every variant as written in a folder that cannot be listed", "nobody", "SUB\\N1",
             {"SUB/N1" + extension: data for extension, data in self.FIVE.items()}, 0o311, {},
             self.FIVE),
            ("variant that may not be read", "nobody", "N1",
             {"N1.BBS": b"N1.BBS\r\n", "N1.ANS": b"N1.ANS\r\n"}, None, {"N1.ANS": 0o000},
             self.OLD),
            ("variant with a read error", "nobody", "MEM", {}, None, {}, self.OLD),
        ]
        for label, runner, entry, sources, folder_mode, modes, after in cases:
            with self.subTest(label, runner=runner):
                shutil.rmtree(self.board.join("BULLS", "SUB"), ignore_errors=True)
                for name in ("N1.BBS", "N1.ANS"):
                    if self.board.exists("BULLS/" + name):
                        os.remove(self.board.join("BULLS", name))
                for name, data in sources.items():
                    self.board.write("BULLS/" + name, data)
                self.board.config(["BULLS", "OUT\\BLT1", entry])
                self.board.put_in_place(self.OLD)
                self.board.write("NEWS.POS", "2")
                if runner == "nobody":
                    self.board.hand_to(NOBODY_IDS)
                for name, mode in modes.items():
                    os.chown(self.board.join("BULLS", name), 0, 0)
                    os.chmod(self.board.join("BULLS", name), mode)
                if folder_mode is not None:
                    os.chmod(self.board.join("BULLS", "SUB"), folder_mode)
                status, output, _ = self.board.run("NEWS.CFG", runner=RUNNERS[runner])
                self.assertEqual(status, COPY_FAILED if after is self.OLD else 0)
                self.assertEqual(self.board.in_place(), after)
                if after is self.OLD:
                    self.assertTrue(output.endswith(b"ERROR: Unable to copy files!\n"), output)
                else:
                    self.assertNotIn(b"ERROR", output)
                self.assertEqual(self.board.position(), "3")
                self.assertEqual(self.board.temporaries(), [])

    def test_lacking_variant_deleted_without_being_created_or_emptied(self):
        # A lacking variant with a second name elsewhere: emptying it before the delete would
        # empty the other name too.
        self.board.bulletin("N1", {".BBS": b"N1.BBS\r\n"})
        self.board.config(["BULLS", "OUT\\BLT1", "N1"])
        for runner in RUNNERS:
            with self.subTest(runner=runner):
                self.board.put_in_place({".BBS": b"old bbs", ".ANS": b"old ans"})
                self.board.write("KEEP.ANS", "kept\r\n")
                os.remove(self.board.join("OUT", "BLT1.ANS"))
                os.link(self.board.join("KEEP.ANS"), self.board.join("OUT", "BLT1.ANS"))
                if runner == "nobody":
                    self.board.hand_to(NOBODY_IDS)
                results = []
                created = names_created(self.board.join("OUT"), lambda: results.append(
                    self.board.run("NEWS.CFG", runner=RUNNERS[runner])))
                status, output, _ = results[0]
                self.assertEqual(status, 0, output)
                self.assertEqual(self.board.in_place(), {".BBS": b"N1.BBS\r\n"})
                self.assertEqual(self.board.read("KEEP.ANS"), b"kept\r\n")
                # Only temporaries are created; no lacking variant is made to be deleted.
                self.assertEqual([name for name in created if not name.startswith(".")], [])
                os.remove(self.board.join("KEEP.ANS"))


if __name__ == "__main__":
    harness.BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
