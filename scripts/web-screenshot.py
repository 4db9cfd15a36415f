#!/usr/bin/env python3
"""Takes docs/web.png: othello-web's page in a headless Chromium, a game in
progress (a fixed opening, then a hint asked for).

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

server = subprocess.Popen([server_path, "--port", "0", "--chdir", os.path.join(ROOT, "Database")],
                          stdout=subprocess.PIPE, text=True)
try:
    url = "http://127.0.0.1:%s/" % re.search(r":(\d+)/", server.stdout.readline()).group(1)
    options = webdriver.ChromeOptions()
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=980,720", "--hide-scrollbars"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    idle = lambda: WebDriverWait(driver, 60).until(
        lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-busy") == "false")
    try:
        driver.get(url)
        idle()
        Select(driver.find_element(By.ID, "side")).select_by_value("black")
        driver.find_element(By.ID, "new-game").click()
        idle()
        for move in ["f5", "f6", "e6", "c3", "d3", "g5"]:
            squares = driver.find_elements(By.CSS_SELECTOR, '#board [data-legal="true"]')
            wanted = [s for s in squares if s.get_attribute("data-square") == move] or squares
            wanted[0].click()
            idle()
        driver.find_element(By.ID, "hint").click()
        idle()
        time.sleep(0.8)  # the turning discs settle
        driver.save_screenshot(os.path.join(ROOT, "docs", "web.png"))
    finally:
        driver.quit()
finally:
    server.terminate()
    server.wait()
