#!/usr/bin/env python3
"""Benchmark of othello-nboard as NBoard drives it (not a test): one whole
game of a person against the engine, with the GUI's evaluations on. On each of
the person's turns it sends `set depth HINT-DEPTH`, `ping`, `hint HINTS`, as
NBoard does; the person moves after THINK ms with the best move of the last
finished depth (`move M//1.345`; with --whole-hints once the hint has ended),
then `set depth LEVEL`, `ping`, `go`. Per ply: how soon the first search line
came, the depth the hint had finished (and the whole hint's seconds when it
ended before the move), how soon the pong came after the move, and the engine's answer to the move against
its own think time (the seconds of its `nodestats` line): "over" from the move
sent, "go over" from the go sent. PLY counts the moves and passes played before
the person's move.

  scripts/nboard-bench.py [--hint-depth D] [--hints N] [--level D] [--think MS] [--whole-hints] [ENGINE]

ENGINE defaults to build/othello-nboard, started in Database/.
"""

import os
import queue
import subprocess
import threading
import time

from arguments import Parser, whole

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
START = "(;GM[Othello]PC[bench]PB[person]PW[othello]RE[?]TY[8]BO[8 " + "-" * 27 + "O*------*O" + "-" * 27 + " *];)"


class Engine:
    def __init__(self, program):
        self.process = subprocess.Popen([program, "--chdir", os.path.join(ROOT, "Database")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.ping = 0

    def _read(self):
        for line in self.process.stdout:
            self.lines.put((time.perf_counter(), line.rstrip("\n")))
        self.lines.put((time.perf_counter(), None))

    def send(self, *lines):
        """The time the lines were sent, taken before: the answer may come before the write returns."""
        sent = time.perf_counter()
        for line in lines:
            self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return sent

    def next(self, timeout=600):
        at, line = self.lines.get(timeout=timeout)
        if line is None:
            raise SystemExit("nboard-bench.py: the engine ended")
        return at, line

    def until(self, test, timeout=600):
        while True:
            at, line = self.next(timeout)
            if test(line):
                return at, line


def main():
    parser = Parser(__doc__)
    parser.add_argument("engine", nargs="?", default=os.path.join(ROOT, "build", "othello-nboard"), metavar="ENGINE")
    parser.add_argument("--hint-depth", type=whole(1, 60), default=12, help="the analysis depth (12, NBoard's)")
    parser.add_argument("--hints", type=whole(1, 60), default=4, help="moves a hint reports (4, NBoard's)")
    parser.add_argument("--level", type=whole(1, 60), default=12, help="the engine's depth for go (12)")
    parser.add_argument("--think", type=whole(0, 600000), default=1000, help="ms the person thinks (1000)")
    parser.add_argument("--whole-hints", action="store_true", help="the person moves once the hint has ended")
    args = parser.parse_args()
    if not os.access(args.engine, os.X_OK):
        parser.error("no engine at %s (build it first)" % args.engine)

    engine = Engine(args.engine)
    engine.until(lambda line: line.startswith("status"))
    engine.send("nboard 2", "set depth %d" % args.level, "set game " + START)
    rows, moves, ply = [], [], 0
    print(f"{'ply':>3} {'move':>4} {'first hint ms':>13} {'hint depth':>10} {'hint s':>7} {'pong ms':>8} "
          f"{'answer ms':>9} {'think ms':>8} {'over ms':>7} {'go over':>7}")
    while True:
        # The person's turn, with the evaluations shown.
        engine.ping += 1
        engine.send("set depth %d" % args.hint_depth, "ping %d" % engine.ping)
        engine.until(lambda line: line == "pong %d" % engine.ping)
        asked = engine.send("hint %d" % args.hints)
        first, best, group, reached, over, ended = None, None, None, "-", False, None
        deadline = asked + args.think / 1000
        while ended is None:
            left = deadline - time.perf_counter()
            if left <= 0 and best is not None and not args.whole_hints:
                break
            try:
                at, line = engine.next(timeout=left if best is not None and not args.whole_hints else 600)
            except queue.Empty:
                break
            words = line.split()
            if line.startswith("status the game is over"):
                over = True
                break
            if words[0] == "search":
                first = first or at
                group = group or words[1][:2]
            elif line.startswith("status hint ") and group:
                best, group = group, None
                reached = words[3] if words[2] == "depth" else "100%W" if words[2] == "win-loss-draw" else "100%"
            elif line == "status" and best:
                ended = at  # the whole hint came before the person moved
        if over:
            break
        move = best
        moved = engine.send("move %s//1.345" % move, "set depth %d" % args.level)
        engine.ping += 1
        engine.send("ping %d" % engine.ping)
        pong, _ = engine.until(lambda line: line == "pong %d" % engine.ping)
        went = engine.send("go")
        think = 0.0  # the seconds of its nodestats line, which come with the think's end
        while True:
            at, line = engine.next()
            if line.startswith("nodestats "):
                think = float(line.split()[2]) * 1000
            if line.startswith("=== ") or line.startswith("status the game is over"):
                break
        moves.append(move)
        ply += 1
        hinted = "-" if ended is None else "%.2f" % (ended - asked)
        if not line.startswith("=== "):
            print(f"{ply - 1:>3} {move:>4} {1000 * (first - asked):>13.1f} {reached:>10} {hinted:>7} "
                  f"{1000 * (pong - moved):>8.1f}")
            break
        answer = line[4:].split("/")
        rows.append((1000 * (first - asked), 1000 * (pong - moved), 1000 * (at - moved), think, 1000 * (at - went)))
        print(f"{ply - 1:>3} {move:>4} {rows[-1][0]:>13.1f} {reached:>10} {hinted:>7} {rows[-1][1]:>8.1f} {rows[-1][2]:>9.1f} "
              f"{think:>8.1f} {rows[-1][2] - think:>7.1f} {rows[-1][4] - think:>7.1f}")
        engine.send("move " + answer[0])
        moves.append(answer[0])
        ply += 1
    engine.send("quit")
    engine.process.wait(timeout=60)
    print("game: " + " ".join(moves))
    if rows:
        print(f"worst first hint line {max(r[0] for r in rows):.1f} ms; worst pong after a move "
              f"{max(r[1] for r in rows):.1f} ms; worst answer beyond its think time "
              f"{max(r[2] - r[3] for r in rows):.1f} ms, of which after its go {max(r[4] - r[3] for r in rows):.1f} ms")


if __name__ == "__main__":
    main()
