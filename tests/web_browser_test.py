#!/usr/bin/env python3
"""Drives othello-web's page in a headless Chromium through its testing hooks.

Whole games as Black and as White with random legal clicks, where after every
move the page's board and legal-move marks must equal this file's own rules
model replaying the page's move list; undo and hint; and an engine-against-
engine game that finishes by itself; the values on the board against the
API's for the same position and level; a whole game reviewed back and forward
against the rules model; the game analysis and its graph; a GGF record loaded
and saved back; a server restarted in the middle of a game; the first visit's
game after a reload; the level changed mid-game and a stale view; the page under its own Content-Security-
Policy with nothing refused; and a page of another site that can neither play
in a game whose id it knows nor frame the board.

  web_browser_test.py SERVER DATA_DIR

Exit status 77 (skipped) when Selenium or Chromium is missing.
"""

import http.server
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("skipped: python3-selenium is missing")
    sys.exit(77)

SERVER, DATA = sys.argv[1], sys.argv[2]
del sys.argv[1:3]
BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if BROWSER is None or not os.path.exists(DRIVER):
    print("skipped: chromium or chromium-driver is missing")
    sys.exit(77)

BLACK, WHITE = "black", "white"
STEPS = [(0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1), (1, 0), (1, 1)]
NAMES = [c + str(r) for r in range(1, 9) for c in "abcdefgh"]


def other(colour):
    return WHITE if colour == BLACK else BLACK


class Position:
    """The rules: squares a1..h8 row by row, each 'black', 'white' or ''."""

    def __init__(self):
        self.squares = [""] * 64
        self.squares[27] = self.squares[36] = WHITE
        self.squares[28] = self.squares[35] = BLACK
        self.to_move = BLACK

    def flips(self, colour, square):
        if self.squares[square]:
            return []
        row, column = divmod(square, 8)
        flipped = []
        for dr, dc in STEPS:
            r, c, run = row + dr, column + dc, []
            while 0 <= r < 8 and 0 <= c < 8 and self.squares[r * 8 + c] == other(colour):
                run.append(r * 8 + c)
                r, c = r + dr, c + dc
            if run and 0 <= r < 8 and 0 <= c < 8 and self.squares[r * 8 + c] == colour:
                flipped += run
        return flipped

    def legal(self, colour):
        return {NAMES[s] for s in range(64) if self.flips(colour, s)}

    def over(self):
        return not self.legal(BLACK) and not self.legal(WHITE)

    def play(self, word):
        """One entry of a move list, strictly alternating, passes written out."""
        if word == "pass":
            if self.legal(self.to_move) or self.over():
                raise AssertionError(f"{self.to_move} passes with a move or after the end")
        else:
            square = NAMES.index(word.lower())
            flipped = self.flips(self.to_move, square)
            if not flipped:
                raise AssertionError(f"{word} is not legal for {self.to_move}")
            for s in flipped + [square]:
                self.squares[s] = self.to_move
        self.to_move = other(self.to_move)

    def count(self, colour):
        return self.squares.count(colour)

    def result(self):
        black, white = self.count(BLACK), self.count(WHITE)
        empty = 64 - black - white
        if black > white:
            return f"Black wins {black + empty}-{white}"
        if white > black:
            return f"White wins {white + empty}-{black}"
        return f"Draw {black + empty // 2}-{white + empty - empty // 2}"


# A whole game of random moves (no pass), rich in mistakes.
WHOLE_GAME = ("E6 F6 F5 D6 F7 G4 C3 E3 C4 D7 F3 D3 H5 G7 C6 G3 D8 B2 E7 C8 D2 B6 G5 C5 H7 D1 B3 H3 E2 F4 B1 A3 A2 "
              "H8 A4 E1 B8 B5 G2 F1 C7 G6 B7 E8 B4 F2 G8 A7 F8 A1 G1 H4 A6 A8 C2 A5 H2 H1 C1 H6").split()


def replay(moves):
    position = Position()
    for word in moves:
        position.play(word)
    return position


class PageTest(unittest.TestCase):
    @classmethod
    def start_server(cls, port=0):
        cls.server = subprocess.Popen([SERVER, "--port", str(port), "--chdir", DATA], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        found = re.search(r"http://[\d.]+:(\d+)/", line)
        if found is None:
            cls.server.kill()
            raise RuntimeError("othello-web did not start: " + line + cls.server.stderr.read())
        cls.url = f"http://127.0.0.1:{found.group(1)}/"
        cls.port = int(found.group(1))

    @classmethod
    def stop_server(cls):
        cls.server.terminate()
        cls.server.wait(timeout=10)
        cls.server.stdout.close()
        cls.server.stderr.close()

    @classmethod
    def setUpClass(cls):
        cls.start_server()
        cls.downloads = tempfile.mkdtemp(prefix="othello-web-test-")
        options = webdriver.ChromeOptions()
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        options.binary_location = BROWSER
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1000,800"):
            options.add_argument(flag)
        cls.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": cls.downloads})
        cls.driver.set_script_timeout(30)
        cls.driver.get(cls.url)
        cls.wait_idle()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.stop_server()
        shutil.rmtree(cls.downloads, ignore_errors=True)

    @classmethod
    def wait_idle(cls, timeout=120):
        WebDriverWait(cls.driver, timeout, poll_frequency=0.02).until(
            lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-busy") == "false")

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text.strip()

    def page(self):
        """The page's hooks, read in one script so they belong to one moment."""
        return self.driver.execute_script("""
            const squares = [...document.querySelectorAll('#board [data-square]')];
            return {
              squares: squares.map(s => [s.dataset.square, s.dataset.disc || '', s.dataset.legal === 'true',
                                         s.dataset.hint === 'true']),
              turn: document.getElementById('turn').textContent,
              black: document.getElementById('count-black').textContent.trim(),
              white: document.getElementById('count-white').textContent.trim(),
              moves: document.getElementById('moves').textContent.trim(),
              result: document.getElementById('result').textContent.trim(),
              evaluation: document.getElementById('evaluation').textContent.trim(),
              status: document.getElementById('status').textContent.trim(),
              game: document.body.dataset.game,
            };""")

    def new_game(self, side, level):
        Select(self.driver.find_element(By.ID, "side")).select_by_value(side)
        Select(self.driver.find_element(By.ID, "level")).select_by_value(str(level))
        self.driver.find_element(By.ID, "new-game").click()
        self.wait_idle()

    def check(self, person):
        """The page against the rules model for its own move list; returns both."""
        page = self.page()
        moves = page["moves"].split() if page["moves"] else []
        position = replay(moves)
        self.assertEqual([s[0] for s in page["squares"]], NAMES)
        self.assertEqual([s[1] for s in page["squares"]], position.squares, page["moves"])
        self.assertEqual(page["black"], str(position.count(BLACK)))
        self.assertEqual(page["white"], str(position.count(WHITE)))
        marked = {s[0] for s in page["squares"] if s[2]}
        if position.over():
            self.assertEqual(page["turn"], "Game over")
            self.assertEqual(marked, set())
            self.assertTrue(page["result"].startswith(position.result()), page["result"])
            if person in (BLACK, WHITE):
                mine = position.count(person) - position.count(other(person))
                said = "You won" if mine > 0 else "You lost" if mine < 0 else "A draw"
                self.assertTrue(page["result"].endswith(said), page["result"])
        else:
            self.assertIn(position.to_move.capitalize(), page["turn"])
            self.assertNotIn("Game over", page["turn"])
            self.assertEqual(page["result"], "")
            if moves and moves[-1] == "pass":
                passer = other(position.to_move).capitalize()
                self.assertIn(f"{passer} has no move and passes", page["status"])
            if person in (position.to_move, "both"):
                self.assertEqual(marked, position.legal(position.to_move))
            else:
                self.assertEqual(marked, set())
        # The JSON state behind the page says the same.
        with urllib.request.urlopen(self.url + "api/state?game=" + page["game"]) as answer:
            state = json.load(answer)
        board = "".join("X" if d == BLACK else "O" if d == WHITE else "-" for d in position.squares)
        self.assertEqual(state["board"], board)
        self.assertEqual([m.lower() for m in state["moves"]], [m.lower() for m in moves])
        self.assertEqual({m.lower() for m in state["legal"]},
                         set() if position.over() else position.legal(position.to_move))
        self.assertEqual(state["turn"], "over" if position.over() else position.to_move)
        return page, position

    def click(self, name):
        self.driver.find_element(By.CSS_SELECTOR, f'#board [data-square="{name}"]').click()
        self.wait_idle()

    def play_game(self, person, level, seed):
        chooser = random.Random(seed)
        self.new_game(person, level)
        page, position = self.check(person)
        if person == WHITE:
            self.assertEqual(len(page["moves"].split()), 1, "the engine opens as Black")
        clicks = 0
        while not position.over():
            self.assertEqual(position.to_move, person, "the page waits for the person only")
            before = page["moves"].split()
            move = chooser.choice(sorted(position.legal(person)))
            self.click(move)
            clicks += 1
            page, position = self.check(person)
            after = page["moves"].split()
            self.assertEqual(after[:len(before) + 1], before + [move.upper()])
        self.assertGreater(clicks, 10)
        self.assertTrue(page["evaluation"], "the engine's evaluation is shown")
        return page

    def test_whole_game_as_black(self):
        self.play_game(BLACK, 1, seed=1)

    def test_whole_game_as_white(self):
        self.play_game(WHITE, 2, seed=2)

    def test_whole_game_as_black_at_the_default_level(self):
        page = self.play_game(BLACK, 4, seed=3)
        self.assertTrue(page["evaluation"].startswith("Exact: "), page["evaluation"])

    def test_undo_and_hint(self):
        self.new_game(BLACK, 1)
        chooser = random.Random(4)
        page, position = self.check(BLACK)
        history = [page["moves"]]
        for _ in range(3):
            self.click(chooser.choice(sorted(position.legal(BLACK))))
            page, position = self.check(BLACK)
            history.append(page["moves"])
        self.driver.find_element(By.ID, "hint").click()
        self.wait_idle()
        page, position = self.check(BLACK)
        hinted = [s[0] for s in page["squares"] if s[3]]
        self.assertEqual(len(hinted), 1)
        self.assertIn(hinted[0], position.legal(BLACK))
        self.assertEqual(page["moves"], history[-1], "a hint plays nothing")
        for expected in reversed(history[:-1]):
            self.driver.find_element(By.ID, "undo").click()
            self.wait_idle()
            page, position = self.check(BLACK)
            self.assertEqual(page["moves"], expected)
            self.assertEqual([s[0] for s in page["squares"] if s[3]], [], "undo clears the hint")
        self.assertEqual(page["moves"], "")
        self.assertTrue(self.driver.find_element(By.ID, "undo").get_attribute("disabled"))
        # Redo plays the undone turns again, the last undone first.
        for expected in history[1:]:
            self.driver.find_element(By.ID, "redo").click()
            self.wait_idle()
            page, _ = self.check(BLACK)
            self.assertEqual(page["moves"], expected)
        self.assertTrue(self.driver.find_element(By.ID, "redo").get_attribute("disabled"))

    def test_a_position_set_up_by_clicking_with_the_persons_pass(self):
        # Black on a1 and the centre, White on b1, White (the person) to move: White
        # has no move and passes; the engine's C1 then ends the game.
        self.new_game(WHITE, 1)
        self.driver.find_element(By.ID, "setup").click()
        self.driver.find_element(By.ID, "setup-clear").click()
        clicks = {"a1": 1, "b1": 2, "d4": 1, "e4": 1, "d5": 1, "e5": 1}
        for square, times in clicks.items():
            for _ in range(times):
                self.driver.find_element(By.CSS_SELECTOR, f'#board [data-square="{square}"]').click()
        Select(self.driver.find_element(By.ID, "setup-turn")).select_by_value("white")
        self.driver.find_element(By.ID, "setup-done").click()
        self.wait_idle()
        page = self.page()
        self.assertEqual(page["moves"].split(), ["pass", "C1"])
        expected = [""] * 64
        for square in ("a1", "b1", "c1", "d4", "e4", "d5", "e5"):
            expected[NAMES.index(square)] = BLACK
        self.assertEqual(self.board_shown(), expected)
        self.assertEqual(page["turn"], "Game over")
        self.assertEqual(page["result"], "Black wins 64-0. You lost")
        self.assertIn("You have no move and pass.", self.text("notice"))

    def test_a_pass_is_announced(self):
        # A line after which Black's D8 leaves White without a move; the page
        # takes up its game again after a reload.
        self.new_game(BLACK, 1)
        game = self.page()["game"]
        line = "E6 F6 G6 D6 C4 C5 D7 G7 B4 G5 H8 E7 F8 G8 H6 E8".split()
        request = urllib.request.Request(self.url + "api/setup", json.dumps({"game": game, "moves": line}).encode(),
                                         {"Content-Type": "application/json"})
        with urllib.request.urlopen(request) as answer:
            self.assertEqual(answer.status, 200)
        self.driver.refresh()
        self.wait_idle()
        page, _ = self.check(BLACK)
        self.assertEqual(page["game"], game)
        self.click("d8")
        page, position = self.check(BLACK)
        self.assertEqual(page["moves"].split()[-2:], ["D8", "pass"])
        self.assertEqual(position.to_move, BLACK)
        self.assertIn("White has no move and passes", page["status"])

    def test_keyboard_plays(self):
        self.new_game(BLACK, 1)
        self.driver.execute_script("document.querySelector('#board [tabindex=\"0\"]').focus()")
        for key in (Keys.ARROW_DOWN, Keys.ARROW_LEFT):  # from d3 by d4 to c4
            self.driver.switch_to.active_element.send_keys(key)
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("data-square"), "c4")
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.wait_idle()
        page, _ = self.check(BLACK)
        self.assertEqual(page["moves"].split()[0], "C4")

    def test_engine_against_engine_finishes_by_itself(self):
        self.new_game("none", 2)
        page, position = self.check("none")
        self.assertTrue(position.over(), page["moves"])
        self.assertEqual(page["turn"], "Game over")

    # Helpers of the values, review, analysis and record tests.

    def post(self, path, body):
        request = urllib.request.Request(self.url + path, json.dumps(body).encode(),
                                         {"Content-Type": "application/json"})
        with urllib.request.urlopen(request) as answer:
            return json.load(answer)

    def until(self, script, timeout=120):
        WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(lambda d: d.execute_script(script))

    def load_record(self, text):
        box = self.driver.find_element(By.ID, "record-text")
        box.clear()
        self.driver.execute_script("arguments[0].value = arguments[1]", box, text)
        self.driver.find_element(By.ID, "load-record").click()
        self.wait_idle()

    def shown_values(self):
        """The values on the board's squares: {square: (value, exact)}."""
        shown = self.driver.execute_script("""
            return [...document.querySelectorAll('#board [data-value]')].map(s =>
              [s.dataset.square, s.dataset.value, s.dataset.exact === 'true']);""")
        return {square: (float(value), exact) for square, value, exact in shown}

    def api_values(self, level, moves):
        """The values of the position after `moves` at the level, asked of the API in a game of its own."""
        game = self.post("api/new", {"side": "both", "level": level})["game"]
        self.post("api/setup", {"game": game, "moves": moves})
        self.post("api/values", {"game": game})
        for _ in range(6000):
            values = self.state(game)["values"]
            if not values["running"]:
                return {m["move"].lower(): (m["value"], m["exact"]) for m in values["moves"]}
            time.sleep(0.02)
        self.fail("the values did not end")

    def test_values_of_all_legal_moves_are_the_engines(self):
        self.new_game("both", 3)
        self.driver.find_element(By.ID, "show-values").click()
        chooser = random.Random(5)
        # An opening position, then one whose endgame the level solves exactly.
        for moves, exact in ((None, False), (WHOLE_GAME[:48], True)):
            if moves is None:
                for _ in range(6):
                    _, position = self.check("both")
                    self.click(chooser.choice(sorted(position.legal(position.to_move))))
            else:
                self.load_record(" ".join(moves))
            self.until("return document.body.dataset.values === 'done'")
            page, position = self.check("both")
            shown = self.shown_values()
            self.assertEqual(set(shown), position.legal(position.to_move))
            self.assertEqual(shown, self.api_values(3, page["moves"].split()))
            self.assertTrue(all(e == exact for _, e in shown.values()), shown)
            best = self.driver.find_elements(By.CSS_SELECTOR, '#board [data-best="true"]')
            self.assertEqual(len(best), 1)
            self.assertEqual(float(best[0].get_attribute("data-value")), max(v for v, _ in shown.values()))
        self.driver.find_element(By.ID, "show-values").click()
        self.wait_idle()
        self.assertEqual(self.shown_values(), {})

    def history(self):
        return self.driver.execute_script("""
            return [...document.querySelectorAll('#history [data-ply]')].map(e => [Number(e.dataset.ply), e.dataset.move]);""")

    def board_shown(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#board [data-square]')].map(s => s.dataset.disc || '')")

    def test_a_whole_game_reviewed_back_and_forward(self):
        self.new_game("both", 1)
        self.load_record(" ".join(WHOLE_GAME))
        plies = len(WHOLE_GAME)
        self.assertEqual(self.history(), [[i + 1, m.lower()] for i, m in enumerate(WHOLE_GAME)])
        self.driver.find_element(By.ID, "first").click()
        self.assertEqual(self.board_shown(), replay([]).squares)
        for ply in range(1, plies + 1):
            self.driver.find_element(By.ID, "forward").click()
            self.assertEqual(self.board_shown(), replay(WHOLE_GAME[:ply]).squares, ply)
        self.assertEqual(self.page()["turn"], "Game over")
        for ply in range(plies - 1, -1, -1):
            self.driver.find_element(By.ID, "back").click()
            position = replay(WHOLE_GAME[:ply])
            self.assertEqual(self.board_shown(), position.squares, ply)
        # A move of the list shows the position after it; a move played there starts a branch.
        self.driver.find_element(By.CSS_SELECTOR, '#history [data-ply="20"]').click()
        position = replay(WHOLE_GAME[:20])
        self.assertEqual(self.board_shown(), position.squares)
        marked = {s.get_attribute("data-square") for s in
                  self.driver.find_elements(By.CSS_SELECTOR, '#board [data-legal="true"]')}
        self.assertEqual(marked, position.legal(position.to_move))
        branch = sorted(position.legal(position.to_move) - {WHOLE_GAME[20].lower()})[0]
        self.click(branch)
        page, _ = self.check("both")
        self.assertEqual(page["moves"].split(), WHOLE_GAME[:20] + [branch.upper()])

    def test_the_game_analysis(self):
        self.new_game("both", 3)
        self.load_record(" ".join(WHOLE_GAME))
        self.driver.find_element(By.ID, "analyse").click()
        self.until("return document.body.dataset.analysis === 'done'")
        rows = self.driver.execute_script("""
            return [...document.querySelectorAll('#analysis [data-ply]')].map(e =>
              [Number(e.dataset.ply), e.dataset.played, e.dataset.best, Number(e.dataset.loss)]);""")
        self.assertEqual([r[:2] for r in rows], [[i + 1, m.lower()] for i, m in enumerate(WHOLE_GAME)])
        for ply, played, best, loss in rows:
            self.assertGreaterEqual(loss, 0, ply)
            if played == best:
                self.assertEqual(loss, 0, ply)
        self.assertTrue(any(loss > 0 for *_, loss in rows), "random moves lose discs")
        points = self.driver.execute_script("""
            return [...document.querySelectorAll('#graph [data-ply]')].map(e =>
              [Number(e.dataset.ply), Number(e.dataset.value)]);""")
        self.assertEqual([p[0] for p in points], list(range(1, len(WHOLE_GAME) + 1)))
        final = replay(WHOLE_GAME)
        black, white = final.count(BLACK), final.count(WHITE)
        margin = black - white + (64 - black - white) * (1 if black > white else -1 if white > black else 0)
        self.assertEqual(points[-1][1], margin, "the last point is the final margin")
        mistakes = self.driver.find_elements(By.CSS_SELECTOR, "#graph .mistake")
        self.assertTrue(mistakes, "the biggest mistakes are marked on the graph")

    def test_a_ggf_record_loaded_and_saved_back_is_the_same(self):
        # A set-up position with its moves, as the API writes it.
        self.new_game("both", 1)
        game = self.page()["game"]
        self.post("api/setup", {"game": game, "moves": WHOLE_GAME[:10]})
        with urllib.request.urlopen(self.url + "api/record?game=" + game) as answer:
            written = json.load(answer)["ggf"]
        self.new_game("both", 1)
        self.load_record(written)
        page, _ = self.check("both")
        self.assertEqual(page["moves"].split(), WHOLE_GAME[:10])
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.driver.find_element(By.ID, "save-ggf").click()
        path = os.path.join(self.downloads, "othello-game.ggf")
        for _ in range(500):
            if os.path.exists(path):
                break
            time.sleep(0.02)
        with open(path, encoding="utf-8") as saved:
            text = saved.read()
        # The same record but for the time it was written.
        undated = lambda record: re.sub(r"DT\[[^]]*\]", "", record.strip())
        self.assertEqual(undated(text), undated(written))

    def test_a_restarted_server_gets_the_game_back_and_the_move_counts(self):
        self.new_game(BLACK, 1)
        chooser = random.Random(6)
        for _ in range(4):
            _, position = self.check(BLACK)
            self.click(chooser.choice(sorted(position.legal(BLACK))))
        page, position = self.check(BLACK)
        before = page["moves"].split()
        self.stop_server()
        self.start_server(self.port)
        move = chooser.choice(sorted(position.legal(BLACK)))
        self.click(move)
        page, _ = self.check(BLACK)
        self.assertEqual(page["moves"].split()[:len(before) + 1], before + [move.upper()])
        self.assertGreater(len(page["moves"].split()), len(before) + 1, "the engine replied")
        self.assertIn("set up again", self.text("notice"))

    def test_the_first_visits_game_survives_a_reload(self):
        self.driver.execute_script("localStorage.clear()")
        self.driver.refresh()
        self.wait_idle()
        _, position = self.check(BLACK)
        self.click(sorted(position.legal(BLACK))[0])
        page, _ = self.check(BLACK)
        self.driver.refresh()
        self.wait_idle()
        again, _ = self.check(BLACK)
        self.assertEqual(again["game"], page["game"])
        self.assertEqual(again["moves"], page["moves"])

    def test_the_level_shown_is_the_one_played_and_a_stale_view_refetches(self):
        self.new_game(BLACK, 1)
        game = self.page()["game"]
        Select(self.driver.find_element(By.ID, "level")).select_by_value("3")
        self.wait_idle()
        self.assertEqual(self.state(game)["level"], 3)
        # Another tab plays Black's move and the engine's reply; this page still shows the start.
        _, position = self.check(BLACK)
        stale = sorted(position.legal(BLACK))
        self.post("api/move", {"game": game, "move": "f5"})
        self.post("api/engine", {"game": game})
        while self.state(game)["busy"]:
            time.sleep(0.01)
        square = next(s for s in stale if s not in replay(self.state(game)["moves"]).legal(BLACK))
        self.click(square)
        page, _ = self.check(BLACK)
        self.assertEqual(page["moves"].split(), self.state(game)["moves"])
        self.assertEqual(len(page["moves"].split()), 2, "the stale click played nothing")

    def refusals(self):
        """The console's messages since the last call that tell of something refused."""
        return [entry["message"] for entry in self.driver.get_log("browser")
                if "Content Security Policy" in entry["message"] or "Refused" in entry["message"]]

    def test_the_page_keeps_to_its_own_policy(self):
        self.refusals()
        self.driver.refresh()
        self.wait_idle()
        self.new_game(BLACK, 1)
        _, position = self.check(BLACK)
        self.click(sorted(position.legal(BLACK))[0])
        self.driver.find_element(By.ID, "hint").click()
        self.wait_idle()
        self.driver.find_element(By.ID, "save").click()
        self.wait_idle()
        self.assertEqual(self.refusals(), [])

    def test_another_sites_page_can_neither_play_nor_frame(self):
        self.new_game("both", 1)
        game = self.page()["game"]
        before = self.state(game)
        target = self.url.rstrip("/")
        # A page any site could serve, which knows the game's id: a no-cors
        # text/plain post (no preflight) and a frame of the board.
        html = f"""<!doctype html><title>other</title>
<iframe id="framed" src="{target}/"></iframe>
<script>
fetch("{target}/api/move", {{method: "POST", mode: "no-cors", headers: {{"Content-Type": "text/plain"}},
      body: JSON.stringify({{game: "{game}", move: "d3"}})}})
  .finally(() => fetch("{target}/api/new", {{method: "POST", mode: "no-cors", body: "{{}}"}}))
  .finally(() => {{ document.title = "sent"; }});
</script>""".encode()

        class Other(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(html)

            def log_message(self, *args):
                pass

        other = http.server.HTTPServer(("127.0.0.1", 0), Other)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.refusals()
        try:
            # localhost, not 127.0.0.1: another origin.
            self.driver.get(f"http://localhost:{other.server_address[1]}/")
            WebDriverWait(self.driver, 30).until(lambda d: d.title == "sent")
            time.sleep(0.5)
            refused = self.refusals()
        finally:
            other.shutdown()
            other.server_close()
            self.driver.get(self.url)
            self.wait_idle()
        self.assertEqual(self.state(game), before, "another site's page changed the game")
        self.assertTrue(any("frame" in message for message in refused), refused)

    def state(self, game):
        with urllib.request.urlopen(self.url + "api/state?game=" + game) as answer:
            return json.load(answer)


if __name__ == "__main__":
    unittest.main(verbosity=2)
