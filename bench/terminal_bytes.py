"""Bytes kavel sends to an 80 x 25 terminal for one rotation of the example board, and for a
128-entry configuration whose echo scrolls the area many times, against the UTF-8 text of the
cells that changed. The screen is read back through pyte after every chunk the terminal receives:
a cell that changes and changes back inside one chunk is not counted, so the figure is, if
anything, too small. Usage: /usr/bin/python3 bench/terminal_bytes.py [path to kavel]"""
import os
import pty
import shutil
import struct
import sys
import tempfile
import fcntl
import termios

import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
KAVEL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "kavel"))


def snapshot(screen):
    return [[(c.data, c.fg, c.bg, c.bold) for c in (screen.buffer[y][x] for x in range(80))]
            for y in range(25)]


def measure(board):
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(board)
        os.execv(KAVEL, [KAVEL, "NEWS.CFG"])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    sent = 0
    changed_text = 0
    before = snapshot(screen)
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        sent += len(chunk)
        stream.feed(chunk)
        after = snapshot(screen)
        for y in range(25):
            for x in range(80):
                if after[y][x] != before[y][x]:
                    changed_text += len(after[y][x][0].encode())
        before = after
    os.waitpid(pid, 0)
    return sent, changed_text


example = tempfile.mkdtemp(prefix="kavel-bytes-")
shutil.copytree(os.path.join(HERE, "..", "examples", "board"), example, dirs_exist_ok=True)
big = tempfile.mkdtemp(prefix="kavel-bytes-")
os.makedirs(os.path.join(big, "BULLS"))
os.makedirs(os.path.join(big, "GEN"))
with open(os.path.join(big, "BULLS", "B000.BBS"), "w") as out:
    out.write("bulletin\r\n")
with open(os.path.join(big, "NEWS.CFG"), "w") as out:
    out.write("BULLS\r\nGEN\\BLT1\r\n" + "".join("B%03d\r\n" % i for i in range(126)))
try:
    for label, board in (("example board", example), ("128-entry configuration", big)):
        sent, text = measure(board)
        print("%-24s sent %6d bytes; UTF-8 text of changed cells %6d bytes; ratio %.2f"
              % (label, sent, text, sent / text))
finally:
    shutil.rmtree(example)
    shutil.rmtree(big)
