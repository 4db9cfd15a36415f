#!/usr/bin/env python3
"""Takes the README's pictures of othello-web's page in a headless Chromium:
docs/web.png (a game in progress with the values of every legal move shown),
docs/web-analysis.png (a whole game analysed: the evaluation graph with its
mistakes marked and the move list) and docs/web-phone.png (the same page on a
phone-sized screen).

  /usr/bin/python3 scripts/web-screenshot.py [SERVER]
"""

import os
import re
import subprocess
import time

from arguments import Parser

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = Parser(__doc__)
parser.add_argument("server", nargs="?", default=os.path.join(ROOT, "build", "othello-web"), metavar="SERVER",
                    help="the othello-web program (build/othello-web)")
server_path = parser.parse_args().server

# Selenium is Debian's python3-selenium (scripts/setup.sh --browser installs it).
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

# A game of random legal moves, rich in mistakes.
GAME = ("E6 F6 F5 D6 F7 G4 C3 E3 C4 D7 F3 D3 H5 G7 C6 G3 D8 B2 E7 C8 D2 B6 G5 C5 H7 D1 B3 H3 E2 F4 "
        "B1 A3 A2 H8 A4 E1 B8 B5 G2 F1 C7 G6 B7 E8 B4 F2 G8 A7 F8 A1 G1 H4 A6 A8 C2 A5 H2 H1 C1 H6")


def wait(driver, script, timeout=60):
    WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: d.execute_script(script))


server = subprocess.Popen([server_path, "--port", "0", "--chdir", os.path.join(ROOT, "Database")],
                          stdout=subprocess.PIPE, text=True)
try:
    url = "http://127.0.0.1:%s/" % re.search(r":(\d+)/", server.stdout.readline()).group(1)
    options = webdriver.ChromeOptions()
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1000,1280", "--hide-scrollbars"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    idle = "return document.body.dataset.busy === 'false'"
    try:
        driver.get(url)
        wait(driver, idle)
        Select(driver.find_element(By.ID, "side")).select_by_value("black")
        driver.find_element(By.ID, "new-game").click()
        wait(driver, idle)
        driver.find_element(By.ID, "show-values").click()
        for move in ["f5", "f6", "e6", "c3", "d3", "g5"]:
            wait(driver, idle)
            squares = driver.find_elements(By.CSS_SELECTOR, '#board [data-legal="true"]')
            wanted = [s for s in squares if s.get_attribute("data-square") == move] or squares
            wanted[0].click()
        wait(driver, idle)
        wait(driver, "return document.body.dataset.values === 'done'")
        time.sleep(0.8)  # the turning discs settle
        driver.save_screenshot(os.path.join(ROOT, "docs", "web.png"))

        driver.find_element(By.ID, "show-values").click()
        Select(driver.find_element(By.ID, "side")).select_by_value("both")
        wait(driver, idle)
        driver.find_element(By.ID, "record-text").send_keys(GAME)
        driver.find_element(By.ID, "load-record").click()
        wait(driver, idle)
        driver.find_element(By.ID, "analyse").click()
        wait(driver, "return document.body.dataset.analysis === 'done'")
        mistake = driver.execute_script(
            "const m = document.querySelector('#analysis [data-mistake=\"true\"]'); return m && m.dataset.ply")
        if mistake:
            driver.find_element(By.CSS_SELECTOR, f'#history [data-ply="{mistake}"]').click()
        time.sleep(0.8)
        driver.save_screenshot(os.path.join(ROOT, "docs", "web-analysis.png"))

        driver.set_window_size(390, 1500)
        time.sleep(0.5)
        driver.save_screenshot(os.path.join(ROOT, "docs", "web-phone.png"))
    finally:
        driver.quit()
finally:
    server.terminate()
    server.wait()
