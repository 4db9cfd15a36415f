#!/usr/bin/env python3
"""Drives othello-web's page in a headless Chromium through its testing hooks.

Whole games as Black and as White with random legal clicks, where after every
move the page's board and legal-move marks must equal this file's own rules
model replaying the page's move list; undo and hint; and an engine-against-
engine game that finishes by itself; the page under its own Content-Security-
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


def replay(moves):
    position = Position()
    for word in moves:
        position.play(word)
    return position


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([SERVER, "--port", "0", "--chdir", DATA], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        found = re.search(r"http://[\d.]+:(\d+)/", line)
        if found is None:
            cls.server.kill()
            raise RuntimeError("othello-web did not start: " + line + cls.server.stderr.read())
        cls.url = f"http://127.0.0.1:{found.group(1)}/"
        options = webdriver.ChromeOptions()
        options.binary_location = BROWSER
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1000,800"):
            options.add_argument(flag)
        cls.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        cls.driver.set_script_timeout(30)
        cls.driver.get(cls.url)
        cls.wait_idle()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.terminate()
        cls.server.wait(timeout=10)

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
