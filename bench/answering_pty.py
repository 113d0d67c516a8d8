#!/usr/bin/env python3
"""The game on a pseudo-terminal that answers as a kind of terminal would.

    bench/answering_pty.py PROFILE GAME [RUNS]

PROFILE is how the far side of the pseudo-terminal answers what the game
asks at its start:

    silent  answers nothing (a terminal that ignores every question)
    cells   the cursor report and device attributes without sixel (tmux)
    sixel   as xterm started as a VT340 with 256 colour registers
    kitty   as kitty: its name, the graphics query answered OK, the cell size

Each question is answered where it comes, so a terminal asked in rounds
answers each round as it is asked.

Prints one line per run: the seconds from starting GAME to the end of its
first picture on the 40 x 25 screen (the title menu), and its size in bytes.
The pseudo-terminal is 80 x 25 cells of 6 x 13 pixels.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

ANSWERS = {
    "silent": {},
    "cells": {b"\x1b[6n": b"\x1b[1;1R", b"\x1b[>c": b"\x1b[>84;0;0c", b"\x1b[c": b"\x1b[?1;2c"},
    "sixel": {
        b"\x1b[6n": b"\x1b[1;1R",
        b"\x1b[>c": b"\x1b[>19;379;0c",
        b"\x1b[>0q": b"\x1bP>|XTerm(379)\x1b\\",
        b"\x1bP$qm\x1b\\": b"\x1bP1$r0;48:2::1:2:3m\x1b\\",
        b"\x1b[?1;1;0S": b"\x1b[?1;0;256S",
        b"\x1b[?2;1;0S": b"\x1b[?2;0;480;312S",
        b"\x1b[?80$p": b"\x1b[?80;2$y",
        b"\x1b[c": b"\x1b[?63;1;2;4;6;9;15;16;22;28c",
    },
    "kitty": {
        b"\x1b[6n": b"\x1b[1;1R",
        b"\x1b[>c": b"\x1b[>1;4000;26c",
        b"\x1b[>0q": b"\x1bP>|kitty(0.26.5)\x1b\\",
        b"\x1bP$qm\x1b\\": b"\x1bP1$r48:2:1:2:3m\x1b\\",
        b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\": b"\x1b_Gi=31;OK\x1b\\",
        b"\x1b[16t": b"\x1b[6;13;6t",
        b"\x1b[c": b"\x1b[?62;c",
    },
}


def run(profile, game):
    answers = ANSWERS[profile]
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.pop("DISPLAY", None)
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.execv(game, [game])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 480, 325))
    seen = b""
    answered = 0
    first = None
    try:
        while time.monotonic() - start < 20:
            r, _, _ = select.select([fd], [], [], 0.05)
            if not r:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            seen += chunk
            # Answer each question once, in the order asked.
            while answered < len(seen):
                best = None
                for q, a in answers.items():
                    at = seen.find(q, answered)
                    if at >= 0 and (best is None or at < best[0]):
                        best = (at, q, a)
                if best is None:
                    break
                os.write(fd, best[2])
                answered = best[0] + len(best[1])
            if answered < len(seen) - 64:
                answered = len(seen) - 64
            enter = seen.find(b"\x1b[?1049h")
            if enter >= 0:
                end = seen.find(b"\x1b[?2026l", enter)
                if end >= 0:
                    begin = seen.rfind(b"\x1b[?2026h", enter, end)
                    first = (time.monotonic() - start, end - begin)
                    break
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(fd)
    return first


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ANSWERS:
        sys.exit(__doc__)
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    for _ in range(runs):
        got = run(sys.argv[1], sys.argv[2])
        print("none" if got is None else "%.4f %d" % got, flush=True)


if __name__ == "__main__":
    main()
