#!/usr/bin/env python3
"""Validation positions for choosing the ordering tables' settings by solver nodes.

Draws positions with EMPTIES empty squares from the held-out games of training
runs (every tenth game: numbers 9, 19, ...), which no fit sees: COUNT from games
whose exact value at the first labelled position is less than LOPSIDED discs
from level, then COUNT from the other, lopsided games. Prints them as .obf lines (X Black,
O White, side to move) for othello-solve.

  scripts/order-validation.py [--empties 20] [--count 30] [--lopsided 50] [--seed 11] RUN_DIR...
"""
import os
import random
import sys

from arguments import Parser, whole

RECORD = 64


def flips(board, square, me):
    other = 'O' if me == 'X' else 'X'
    if board[square] != '-':
        return []
    out = []
    row, col = divmod(square, 8)
    for dr in (-1, 0, 1):
        for dc in (-1, 0, 1):
            if dr == 0 and dc == 0:
                continue
            r, c, line = row + dr, col + dc, []
            while 0 <= r < 8 and 0 <= c < 8 and board[r * 8 + c] == other:
                line.append(r * 8 + c)
                r, c = r + dr, c + dc
            if line and 0 <= r < 8 and 0 <= c < 8 and board[r * 8 + c] == me:
                out += line
    return out


def legal(board, me):
    return [s for s in range(64) if flips(board, s, me)]


def other(me):
    return 'O' if me == 'X' else 'X'


def position(game, ply):
    """The board and side to move after `ply` moves (passes are implicit)."""
    board = ['-'] * 64
    board[27] = board[36] = 'O'
    board[28] = board[35] = 'X'
    me = 'X'
    for k in range(min(ply, game[60])):
        if not legal(board, me):
            me = other(me)
        square = game[k]
        for q in flips(board, square, me) + [square]:
            board[q] = me
        me = other(me)
    if not legal(board, me):
        me = other(me)
    return board, me


def held_out_games(run_dir):
    config = dict(line.strip().split(' = ', 1) for line in open(os.path.join(run_dir, 'config.txt')) if ' = ' in line)
    games, workers, every = int(config['games']), int(config['workers']), int(config['held-out'])
    for w in range(workers):
        first = games * w // workers
        g = open(os.path.join(run_dir, 'games-%d.bin' % w), 'rb').read()
        l = open(os.path.join(run_dir, 'labels-%d.bin' % w), 'rb').read()
        for i in range(min(len(g), len(l)) // RECORD):
            if (first + i) % every != every - 1:
                continue
            label = l[i * RECORD:(i + 1) * RECORD]
            anchor = label[label[61]]
            yield g[i * RECORD:(i + 1) * RECORD], abs(anchor - 256 if anchor > 127 else anchor)


def main():
    parser = Parser(__doc__)
    parser.add_argument('--empties', type=whole(1, 59), default=20)
    parser.add_argument('--count', type=whole(1), default=30)
    parser.add_argument('--lopsided', type=whole(0, 64), default=50)
    parser.add_argument('--seed', type=whole(0), default=11)
    parser.add_argument('runs', nargs='+')
    args = parser.parse_args()
    games = [g for run in args.runs for g in held_out_games(run)]
    random.Random(args.seed).shuffle(games)
    for wanted in (lambda v: v < args.lopsided, lambda v: v >= args.lopsided):
        taken = 0
        for game, value in games:
            if taken == args.count:
                break
            if not wanted(value):
                continue
            board, me = position(game, 60 - args.empties)
            if board.count('-') != args.empties or not legal(board, me):
                continue
            print(''.join(board) + ' ' + me)
            taken += 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
