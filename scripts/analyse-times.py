#!/usr/bin/env python3
"""Times the background analysis: plays GAMES console games of a build made with
-DOTHELLO_ANALYSE=ON -DOTHELLO_TRACE=ON (the trace tells when each analysis
starts and ends), the person's moves random (empty lines), and prints per ply
band the fewest and most seconds one analysis took.

  scripts/analyse-times.py [GAMES]   (default 3; builds build-analyse/ when missing)
"""
import os
import re
import subprocess
import sys
import time

from arguments import Parser, whole

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-analyse")
BANDS = [(9, 11), (29, 31), (43, 45)]


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DOTHELLO_ANALYSE=ON",
                    "-DOTHELLO_TRACE=ON", "-DOTHELLO_TRACE_LEVEL=1", "-DOTHELLO_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    jobs = os.environ.get("BUILD_JOBS", str(min(os.cpu_count() or 1, 8)))
    subprocess.run(["cmake", "--build", BUILD, "-j", jobs, "--target", "othello"], check=True,
                   stdout=subprocess.DEVNULL)


def one_game(times):
    program = subprocess.Popen([os.path.join(BUILD, "othello")], cwd=os.path.join(ROOT, "Database"),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    os.set_blocking(program.stdout.fileno(), False)
    ply, started, err = 0, None, b""
    while True:
        chunk = program.stderr.read1(4096) if hasattr(program.stderr, "read1") else os.read(program.stderr.fileno(), 4096)
        if not chunk:
            break
        now = time.monotonic()
        try:
            out = program.stdout.read() or b""
        except BlockingIOError:
            out = b""
        for found in re.findall(rb"Ply +(\d+)", out):
            ply = int(found)
        err += chunk
        while b"\n" in err or b"Chose a move: " in err:
            if err.startswith(b"Chose a move: "):
                started, err = now, err[len(b"Chose a move: "):]
                continue
            line, sep, rest = err.partition(b"\n")
            if not sep:
                break
            err = rest
            if line.startswith(b"I've reached depth") and started is not None:
                times.setdefault(ply, []).append(now - started)
                started = None
                program.stdin.write(b"\n")  # a random move for the person
    program.wait()


def main():
    parser = Parser(__doc__)
    parser.add_argument("games", nargs="?", type=whole(1), default=3, metavar="GAMES", help="games to play (3)")
    games = parser.parse_args().games
    if not os.path.exists(os.path.join(BUILD, "othello")):
        build()
    times = {}
    for _ in range(games):
        one_game(times)
    for low, high in BANDS:
        band = [t for ply, ts in times.items() if low <= ply <= high for t in ts]
        if band:
            print(f"plies {low}-{high}: {len(band)} analyses, {min(band):.2f} to {max(band):.2f} s")


if __name__ == "__main__":
    main()
