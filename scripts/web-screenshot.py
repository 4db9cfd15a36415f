#!/usr/bin/env python3
"""Takes docs/web.png: othello-web's page in a headless Chromium, a game in
progress (a fixed opening, then a hint asked for).

  /usr/bin/python3 scripts/web-screenshot.py [SERVER]
"""

import os
import re
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
server_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "othello-web")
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
