#!/usr/bin/env python3
"""Helpers of scripts/soak.sh, on the match runner's own board.

  soak_games.py openings GAMES PLIES SEED   the openings of tools/openings.txt, then
                                            seeded random legal lines, one per game
  soak_games.py check OUTPUT OPENING        the console program's output is a legal
                                            game from that opening to an end-of-game board
  soak_games.py positions COUNT EMPTIES SEED
                                            endgame test positions from seeded random games
"""

import os
import random
import re
import sys
import types

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RUNNER = os.path.join(ROOT, "tools", "match")
match = types.ModuleType("match")
match.__file__ = RUNNER
with open(RUNNER, encoding="utf-8") as source:
    exec(compile(source.read(), RUNNER, "exec"), match.__dict__)


def random_line(rng, plies):
    board = match.Board()
    line = []
    while len(line) < plies and board.turn != match.END:
        square = rng.choice(board.moves(board.turn))
        board.play(square)
        line.append(square)
    return line


def openings(games, plies, seed):
    seen = set()
    lines = []
    for line in match.read_openings(os.path.join(ROOT, "tools", "openings.txt")):
        if len(line) == plies and tuple(line) not in seen:
            seen.add(tuple(line))
            lines.append(line)
    rng = random.Random(seed)
    while len(lines) < games:
        line = random_line(rng, plies)
        if tuple(line) not in seen:
            seen.add(tuple(line))
            lines.append(line)
    for line in lines[:games]:
        print("".join(match.square_text(s).lower() for s in line))


def positions(count, empties, seed):
    rng = random.Random(seed)
    made = 0
    while made < count:
        board = match.Board()
        while board.turn != match.END and board.squares.count(match.EMPTY) > empties:
            board.play(rng.choice(board.moves(board.turn)))
        if board.turn == match.END:
            continue
        squares = "".join("X" if c == match.BLACK else "O" if c == match.WHITE else "-" for c in board.squares)
        print(squares, "X" if board.turn == match.BLACK else "O")
        made += 1


BOARD_ROW = re.compile(r"^     ([1-8])\|(.{8})\|[1-8]  (.*)$")


def boards(text):
    """Every board display: (squares, ply, turn) with turn None at the end of the game."""
    found, squares = [], []
    for row in text.splitlines():
        hit = BOARD_ROW.match(row)
        if not hit:
            continue
        if hit.group(1) == "1":
            squares = []
        squares += [{"X": match.BLACK, "O": match.WHITE}.get(c, match.EMPTY) for c in hit.group(2)]
        if hit.group(1) == "2":
            status = hit.group(3)
            ply = int(status.split()[1])
            turn = None if "end of game" in status else (match.BLACK if "Black" in status else match.WHITE)
        if hit.group(1) == "8":
            found.append((squares, ply, turn))
    return found


def check(output, opening):
    with open(output, encoding="utf-8", errors="replace") as stream:
        shown = boards(stream.read())
    plies = [match.parse_square(opening[i:i + 2]) for i in range(0, len(opening), 2)]
    if not shown or shown[-1][2] is not None:
        return "the output does not end with an end-of-game board"
    board = match.Board()
    for number, (squares, ply, turn) in enumerate(shown):
        if number > 0:
            moves = [s for s in board.moves(board.turn) if board_after(board, s).squares == squares]
            if len(moves) != 1:
                return "board %d is no legal move after the one before" % number
            if board.ply < len(plies) and moves[0] != plies[board.ply]:
                return "ply %d is not the opening's" % (board.ply + 1)
            board.play(moves[0])
        if board.squares != squares or board.ply != ply or (board.turn if board.turn != match.END else None) != turn:
            return "board %d does not match the game" % number
    return None


def board_after(board, square):
    after = board.copy()
    after.play(square)
    return after


def main():
    if sys.argv[1:] in (["--help"], ["-h"]):
        print("usage: soak_games.py openings|check|positions ...\n\n" + __doc__.strip())
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == "openings":
        openings(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == "positions":
        positions(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        fault = check(sys.argv[2], sys.argv[3])
        if fault:
            print("%s: %s" % (sys.argv[2], fault))
            return 1
        return 0
    print("soak_games.py: not one of its commands (--help shows the usage)", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
