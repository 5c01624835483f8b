#!/usr/bin/python3
"""Long crash, signal, parallel and reader runs against kavel's all-or-nothing rotation.

Not part of the test suite: the quick versions are tests/e2e/test_safety.py. This one runs for
minutes and counts every outcome, so that a rare one (a kill in the short step between two
renames) shows up.

    /usr/bin/python3 tests/e2e/torture.py --binary build/kavel
    /usr/bin/python3 tests/e2e/torture.py --binary build/kavel --kills 200 --size 32 \\
        --signals 100 --rounds 100 --read-seconds 20

Parts (a count of 0 leaves a part out):

  --kills N      kill -9 at a random moment of a rotation from a small old set to a new set with
                 a .BBS of --size MiB (default 64); after each kill the next run must clean up
                 and rotate. Counts: whole old, whole new, mixed whole in the commit window
                 (every variant whole, the moves of a finished copy part way done), mixed other,
                 cut, position bad (empty or another number), position ahead of the set,
                 temporaries left by the kill (not a fault), temporaries left after the next
                 run, next run failed.
  --signals N    SIGINT, SIGTERM or SIGHUP at a random moment of the same rotation. Counts: the
                 sets as above, wrong exit (not killed by the signal and not finished),
                 temporaries left right after.
  --rounds N     rounds of --parallel P runs (default 8) released at one moment on one board
                 with four bulletins of different variant sets. Counts: rounds, runs, advances
                 (must equal runs), failed runs, broken sets, temporaries left.
  --traces N     rotations run under strace (when it is installed; default 3): every copy
                 must be synced since its last write before it is named (linkat) or moved into
                 place (rename, renameat, through folder descriptors too), and every folder
                 whose names changed synced after the last change. Counts: moves into place,
                 faults (--verbose names each).
  --sweep 0|1    SIGINT, SIGTERM and SIGHUP each at every system call of one rotation in turn
                 (openat, read, write, fsync, close, rename, unlink, flock, sigprocmask), sent
                 by strace as the call is made (default 1, when strace is installed). Counts:
                 points, runs, the sets as above, wrong exit, position bad, position ahead,
                 temporaries left. --verbose names each point that left a temporary.
  --read-seconds S  reader processes (--readers, default 2) read BLT1.BBS whole again and
                 again while rotations between two bulletins of --read-size MiB (default 4) run
                 for S seconds. Counts: rotations, reads, whole old, whole new, cut, missing.

--seed fixes the random moments. Scratch folders live under /tmp and are removed afterwards
(--keep leaves them). The exit status is 1 when any bad outcome was counted, else 0.
"""
import argparse
import collections
import multiprocessing
import os
import random
import signal
import subprocess
import sys
import time

import harness
from harness import (classify_set, leftover_temporaries, run_signalled_at, strace_works,
                     system_calls, temporary_texts)

START = 2


def text(label, size):
    line = label.encode().ljust(38, b".") + b"\r\n"
    return line * max(1, size // len(line))


def new_board(entries, bulletins):
    """A scratch board: BULLS holds the bulletins ({name: {extension: bytes}}), OUT the
    destination set, NEWS.CFG the list of entries."""
    board = harness.Board()
    for name, texts in bulletins.items():
        board.bulletin(name, texts)
    board.config(["BULLS", "OUT\\BLT1"] + entries)
    return board


def close(board, arguments):
    if arguments.keep:
        print("  scratch kept in", board.path)
    else:
        board.cleanup()


def rotate(board):
    """One whole run; its exit status."""
    return board.run("NEWS.CFG", timeout=600)[0]


def start(board):
    return board.start("NEWS.CFG", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def print_table(title, counts, order, bad):
    print(title)
    for name in order:
        mark = "  BAD" if name in bad and counts[name] else ""
        print("  %-44s %8d%s" % (name, counts[name], mark))
    sys.stdout.flush()
    return sum(counts[name] for name in bad)


SET_NAMES = {"old": "whole old", "new": "whole new", "commit": "mixed whole (commit window)",
             "mixed": "mixed other", "cut": "cut"}


def rotation_board(arguments):
    old = {".BBS": text("old bbs", 64 << 10), ".ANS": text("old ans", 16 << 10),
           ".RIP": text("old rip", 8 << 10)}
    new = {".BBS": text("new bbs", arguments.size << 20), ".ANS": text("new ans", 1 << 20),
           ".SCR": text("new scr", 256 << 10)}
    return new_board(["OLD", "NEW"], {"OLD": old, "NEW": new}), old, new


def reset(board, old):
    board.put_in_place(old)
    board.write("NEWS.POS", "3")


def measure(board, old):
    """How long a whole rotation takes here, the median of three."""
    durations = []
    for _ in range(3):
        reset(board, old)
        began = time.monotonic()
        rotate(board)
        durations.append(time.monotonic() - began)
    return sorted(durations)[1]


def kills(arguments, moments):
    board, old, new = rotation_board(arguments)
    counts = collections.Counter()
    try:
        duration = measure(board, old)
        for kill in range(arguments.kills):
            if kill and kill % 50 == 0:
                duration = measure(board, old)
            reset(board, old)
            process = start(board)
            time.sleep(moments.uniform(0, duration * 1.1))
            process.kill()
            process.wait()
            state = classify_set(board.in_place(), old, new,
                                 temporary_texts(board.join("OUT")))
            counts[SET_NAMES[state]] += 1
            position = board.position()
            if board.temporaries():
                counts["temporaries left by the kill"] += 1
            if position not in ("3", "4"):
                counts["position bad"] += 1
                continue
            if position == "4" and state != "new":
                counts["position ahead of the set"] += 1
            status = rotate(board)
            expected, stored = (new, "4") if position == "3" else (old, "3")
            if status != 0 or board.in_place() != expected or board.position() != stored:
                counts["next run failed"] += 1
            if board.temporaries():
                counts["temporaries left after the next run"] += 1
    finally:
        close(board, arguments)
    counts["kills"] = arguments.kills
    bad = ["mixed other", "cut", "position bad", "position ahead of the set",
           "temporaries left after the next run", "next run failed"]
    order = ["kills", "whole old", "whole new", "mixed whole (commit window)",
             "temporaries left by the kill"] + bad
    return print_table("kill -9 during rotations (%d MiB, median run %.3f s)" % (
        arguments.size, duration), counts, order, bad)


def signals(arguments, moments):
    board, old, new = rotation_board(arguments)
    counts = collections.Counter()
    choices = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    try:
        duration = measure(board, old)
        for number in range(arguments.signals):
            reset(board, old)
            process = start(board)
            chosen = choices[number % len(choices)]
            time.sleep(moments.uniform(0, duration * 1.1))
            process.send_signal(chosen)
            status = process.wait()
            if status == 0:
                counts["finished before the signal"] += 1
            elif status == -chosen:
                counts["ended by the signal"] += 1
            else:
                counts["wrong exit"] += 1
            state = classify_set(board.in_place(), old, new,
                                 temporary_texts(board.join("OUT")))
            counts[SET_NAMES[state]] += 1
            position = board.position()
            if position not in ("3", "4"):
                counts["position bad"] += 1
            elif position == "4" and state != "new":
                counts["position ahead of the set"] += 1
            if board.temporaries():
                counts["temporaries left"] += 1
    finally:
        close(board, arguments)
    counts["signals"] = arguments.signals
    bad = ["wrong exit", "mixed other", "cut", "position bad", "position ahead of the set",
           "temporaries left"]
    order = ["signals", "ended by the signal", "finished before the signal", "whole old",
             "whole new", "mixed whole (commit window)"] + bad
    return print_table("SIGINT/SIGTERM/SIGHUP during rotations (%d MiB)" % arguments.size,
                       counts, order, bad)


PARALLEL_SETS = {"ALPHA": (".BBS", ".ANS", ".SCR"), "BETA": (".BBS",),
                 "GAMMA": (".ANS", ".SRC", ".RIP"), "DELTA": harness.VARIANTS}
ROTATION = ["ALPHA", "BETA", "GAMMA", "DELTA"] * 2 + ["ALPHA", "BETA", "GAMMA"]


def next_entry(position):
    """The entry a run uses with this stored position (None: no position file)."""
    count = START + len(ROTATION)
    return START if position is None or position > count - 1 or position < START else position


def steps_between(before, after, limit):
    """How many runs take the stored position before to after (None if none up to limit)."""
    position = before
    for steps in range(limit + 1):
        if position == after:
            return steps
        position = next_entry(position) + 1
    return None


def parallel(arguments):
    texts = {name: {extension: text(name + extension, 256 << 10) for extension in variants}
             for name, variants in PARALLEL_SETS.items()}
    board = new_board(ROTATION, texts)
    counts = collections.Counter()
    stored = None
    try:
        for _ in range(arguments.rounds):
            processes = board.start_together([[harness.BINARY, "NEWS.CFG"]] * arguments.parallel)
            for process in processes:
                output, _ = process.communicate(timeout=600)
                if process.returncode != 0 or b"ERROR" in output:
                    counts["failed runs"] += 1
            counts["rounds"] += 1
            counts["runs"] += arguments.parallel
            position = board.position()
            after = int(position) if position and position.isdigit() else None
            steps = steps_between(stored, after, arguments.parallel + len(ROTATION) - 1)
            if steps is not None:
                counts["advances"] += steps
            if steps != arguments.parallel:
                counts["rounds with a wrong advance"] += 1
            if after is None or board.in_place() != texts[ROTATION[after - 1 - START]]:
                counts["broken sets"] += 1
            if board.temporaries():
                counts["temporaries left"] += 1
            stored = after
    finally:
        close(board, arguments)
    bad = ["rounds with a wrong advance", "failed runs", "broken sets", "temporaries left"]
    return print_table("%d runs released together, shared board" % arguments.parallel, counts,
                       ["rounds", "runs", "advances"] + bad, bad)


def read_for(path, wholes, seconds, results):
    ends = time.monotonic() + seconds
    results.put(harness.whole_reads(path, wholes, lambda: time.monotonic() >= ends))


def readers(arguments):
    wholes = {"whole old": text("old bbs", arguments.read_size << 20),
              "whole new": text("new bbs", arguments.read_size << 20)}
    board = new_board(["OLD", "NEW"], {
        "OLD": {".BBS": wholes["whole old"], ".ANS": text("old ans", 64 << 10)},
        "NEW": {".BBS": wholes["whole new"], ".SCR": text("new scr", 64 << 10)}})
    counts = collections.Counter()
    try:
        rotate(board)
        results = multiprocessing.Queue()
        workers = [multiprocessing.Process(
            target=read_for, args=(board.join("OUT", "BLT1.BBS"),
                                   {data: name for name, data in wholes.items()},
                                   arguments.read_seconds, results))
            for _ in range(arguments.readers)]
        for worker in workers:
            worker.start()
        ends = time.monotonic() + arguments.read_seconds
        while time.monotonic() < ends:
            counts["rotations"] += 1
            if rotate(board) != 0:
                counts["failed rotations"] += 1
        for worker in workers:
            counts.update(results.get())
            worker.join()
    finally:
        close(board, arguments)
    bad = ["cut", "missing", "failed rotations"]
    return print_table("%d readers during rotations (%d MiB)" % (
        arguments.readers, arguments.read_size), counts,
        ["rotations", "reads", "whole old", "whole new"] + bad, bad)


SWEPT_CALLS = ("openat", "read", "write", "fsync", "close", "rename", "renameat", "renameat2",
               "unlink", "unlinkat", "flock", "rt_sigprocmask")


def sweep(arguments):
    """SIGINT, SIGTERM and SIGHUP, each at every system call of a rotation in turn, sent by
    strace as the call is made."""
    old = {".BBS": b"old bbs\r\n", ".ANS": b"old ans\r\n", ".RIP": b"old rip\r\n"}
    new = {".BBS": text("new bbs", 256 << 10), ".ANS": b"new ans\r\n", ".SCR": b"new scr\r\n"}
    board = new_board(["OLD", "NEW"], {"OLD": old, "NEW": new})
    counts = collections.Counter()
    try:
        reset(board, old)
        calls = system_calls(["NEWS.CFG"], board.path, SWEPT_CALLS)
        for call in sorted(calls):
            for number in range(1, calls[call] + 1):
                counts["points"] += 1
                for chosen in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                    reset(board, old)
                    for folder in ("OUT", "."):
                        for name in leftover_temporaries(board.join(folder)):
                            os.remove(board.join(folder, name))
                    status, _ = run_signalled_at(["NEWS.CFG"], board.path, call, number,
                                                 chosen)
                    counts["runs"] += 1
                    if status != -chosen:
                        counts["wrong exit"] += 1
                    state = classify_set(board.in_place(), old, new)
                    counts[SET_NAMES[state]] += 1
                    position = board.position()
                    if position not in ("3", "4"):
                        counts["position bad"] += 1
                    elif position == "4" and state != "new":
                        counts["position ahead of the set"] += 1
                    left = board.temporaries()
                    if left:
                        counts["temporaries left"] += 1
                        if arguments.verbose:
                            print("  %s at %s call %d left %s" % (
                                signal.Signals(chosen).name, call, number, left))
    finally:
        close(board, arguments)
    bad = ["wrong exit", "mixed other", "cut", "position bad", "position ahead of the set",
           "temporaries left"]
    return print_table("a signal at every system call (%s)" % ", ".join(SWEPT_CALLS), counts,
                       ["points", "runs", "whole old", "whole new",
                        "mixed whole (commit window)"] + bad, bad)


def trace(arguments):
    """Under strace: every copy is synced before it is named or moved into place, and every
    folder whose names changed is synced after the last change."""
    board, old, new = rotation_board(arguments)
    counts = collections.Counter()
    try:
        for number in range(arguments.traces):
            reset(board, old)
            placed, faults = harness.traced_durability(
                ["NEWS.CFG"], board.path, board.join("strace-%d.log" % number))
            counts["rotations traced"] += 1
            counts["moves into place"] += len(placed)
            counts["faults"] += len(faults)
            if arguments.verbose:
                for fault in faults:
                    print("  trace %d: %s" % (number, fault))
    finally:
        close(board, arguments)
    bad = ["faults"]
    return print_table("system calls of whole rotations (strace)", counts,
                       ["rotations traced", "moves into place"] + bad, bad)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--kills", type=int, default=500)
    parser.add_argument("--signals", type=int, default=200)
    parser.add_argument("--size", type=int, default=64, help="MiB of the big .BBS")
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--parallel", type=int, default=8)
    parser.add_argument("--read-seconds", type=float, default=30)
    parser.add_argument("--read-size", type=int, default=4, help="MiB of each bulletin read")
    parser.add_argument("--readers", type=int, default=2)
    parser.add_argument("--traces", type=int, default=3,
                        help="rotations checked under strace, if it is installed")
    parser.add_argument("--sweep", type=int, default=1,
                        help="0 leaves out the signal at every system call (needs strace)")
    parser.add_argument("--verbose", action="store_true",
                        help="name each bad signal point and each fault of a trace")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="leave the scratch folders")
    arguments = parser.parse_args()
    harness.BINARY = os.path.abspath(arguments.binary)
    seed = arguments.seed if arguments.seed is not None else random.randrange(1 << 30)
    print("seed", seed)
    moments = random.Random(seed)
    bad = 0
    if arguments.kills:
        bad += kills(arguments, moments)
    if arguments.signals:
        bad += signals(arguments, moments)
    if arguments.rounds:
        bad += parallel(arguments)
    if arguments.read_seconds:
        bad += readers(arguments)
    if arguments.traces or arguments.sweep:
        if not strace_works():
            print("strace is not installed or may not trace: syncs and signal points not checked")
        else:
            if arguments.traces:
                bad += trace(arguments)
            if arguments.sweep:
                bad += sweep(arguments)
    print("bad outcomes:", bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
