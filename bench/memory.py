"""Peak resident size of one rotation: a 64 MiB bulletin with a 128-entry configuration beside a
1 KiB bulletin with a short one. Usage: /usr/bin/python3 bench/memory.py [path to kavel]"""
import os
import shutil
import subprocess
import sys
import tempfile

KAVEL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/kavel")


def peak_kib(board):
    child = subprocess.Popen([KAVEL, "NEWS.CFG"], cwd=board, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    return usage.ru_maxrss


def board(bulletin_size, entries):
    folder = tempfile.mkdtemp(prefix="kavel-memory-")
    os.makedirs(os.path.join(folder, "BULLS"))
    os.makedirs(os.path.join(folder, "GEN"))
    line = b"A line of bulletin text, about as long as the ones sysops write.\r\n"
    with open(os.path.join(folder, "BULLS", "B000.BBS"), "wb") as out:
        written = 0
        while written < bulletin_size:
            out.write(line)
            written += len(line)
    names = ["B%03d" % i for i in range(entries - 2)]
    with open(os.path.join(folder, "NEWS.CFG"), "w") as out:
        out.write("BULLS\r\nGEN\\BLT1\r\n" + "".join(n + "\r\n" for n in names))
    return folder


small = board(1024, 5)
large = board(64 << 20, 128)
try:
    small_kib = min(peak_kib(small) for _ in range(5))
    large_kib = min(peak_kib(large) for _ in range(5))
finally:
    shutil.rmtree(small)
    shutil.rmtree(large)
print("peak RSS, 1 KiB bulletin, 5 entries:    %6d KiB" % small_kib)
print("peak RSS, 64 MiB bulletin, 128 entries: %6d KiB" % large_kib)
print("difference: %d KiB (target: at most 1024 KiB)" % (large_kib - small_kib))
