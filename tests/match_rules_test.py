"""The match runner's own rules and figures: move-sequence counts from the start,
the distinct openings, scores with empty squares to the winner, final_score
parsing, the Elo conversion, and an engine that never starts."""

import math
import os
import subprocess
import sys
import types
import unittest

# The runner is a script without the .py suffix: load it as a module by hand.
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "match")
match = types.ModuleType("match")
match.__file__ = RUNNER
with open(RUNNER, encoding="utf-8") as source:
    exec(compile(source.read(), RUNNER, "exec"), match.__dict__)


def perft(board, depth):
    if depth == 0 or board.turn == match.END:
        return 1
    total = 0
    for square in board.moves(board.turn):
        child = board.copy()
        child.play(square)
        total += perft(child, depth - 1)
    return total


class Rules(unittest.TestCase):
    def test_move_sequence_counts(self):
        self.assertEqual([perft(match.Board(), d) for d in range(1, 6)], [4, 12, 56, 244, 1396])

    def test_wipe_out_ends_the_game_with_the_empties_to_the_winner(self):
        board = match.Board()
        for square in match.parse_line("e6f4e3f6g5d6e7f5c5"):
            self.assertTrue(board.legal(square))
            board.play(square)
        self.assertEqual(board.turn, match.END)
        self.assertEqual(board.counts(), (64, 0))
        self.assertEqual(match.score_text(*board.counts()), "B+64")

    def test_a_pass_leaves_the_turn_with_the_mover(self):
        board = match.Board()
        for square in match.parse_line("d3c3b3b2e6a3a1c1"):
            board.play(square)
        self.assertEqual(board.turn, match.WHITE)
        self.assertEqual(board.moves(match.BLACK), [])

    def test_distinct_openings(self):
        counts = [len(match.distinct_openings(plies)) for plies in range(1, 5)]
        self.assertEqual(counts, [1, 3, 14, 60])
        for line in match.distinct_openings(4):
            self.assertEqual(line[0], 37)  # written from F5

    def test_shipped_openings_are_distinct_positions(self):
        openings = match.read_openings(match.DEFAULT_OPENINGS)
        maps = match.symmetries()
        keys = set()
        for line in openings:
            board = match.Board()
            for square in line:
                board.play(square)
            keys.add(match.canonical(board, maps))
        self.assertEqual(len(keys), len(openings))
        self.assertGreaterEqual(len(openings), 10)


class Figures(unittest.TestCase):
    def test_parse_score(self):
        cases = {"B+12": 12, "W+3": -3, "0": 0, "B+26.0": 26, "w+1": -1, " 0 ": 0,
                 "B+": None, "draw": None, "W-3": None, "": None}
        for text, margin in cases.items():
            self.assertEqual(match.parse_score(text), margin, text)

    def test_elo(self):
        self.assertEqual(match.elo(0.5), 0)
        self.assertAlmostEqual(match.elo(0.75), 400 * math.log10(3))
        self.assertEqual(match.elo(1.0), math.inf)
        self.assertEqual(match.elo(0.0), -math.inf)
        self.assertEqual(match.signed(-0.0), "+0")

    def test_score_interval(self):
        low, high = match.score_interval(1.0, 0.0, 20)
        self.assertAlmostEqual(low, 20 / (20 + 1.96 ** 2))
        self.assertEqual(high, 1.0)
        low, high = match.score_interval(0.5, 0.25, 100)
        self.assertAlmostEqual(low + high, 1.0)
        self.assertAlmostEqual(high - 0.5, 0.0962, places=4)


# A GTP engine that answers every command with an empty success.
FAKE_ENGINE = (
    "import sys\n"
    "for line in sys.stdin:\n"
    "    number = line.split()[0] if line.split() else ''\n"
    "    sys.stdout.write('=%s \\n\\n' % number)\n"
    "    sys.stdout.flush()\n")


class EngineStart(unittest.TestCase):
    def run_match(self, a, b):
        return subprocess.run([sys.executable, RUNNER, "--games", "2", "--timeout", "20", a, b],
                              capture_output=True, text=True, timeout=120)

    def test_an_engine_that_cannot_start_stops_the_match(self):
        fake = "%s -c %s" % (sys.executable, match.shlex.quote(FAKE_ENGINE))
        for a, b, named in (("/nonexistent/engine", fake, "engine A (/nonexistent/engine) cannot be started"),
                            (fake, "sh -c 'exit 3'", "engine B (sh -c exit 3) ended before its first answer")):
            with self.subTest(a=a, b=b):
                done = self.run_match(a, b)
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn(named, done.stderr)
                self.assertNotIn("games 2:", done.stdout)


if __name__ == "__main__":
    sys.exit(unittest.main())
