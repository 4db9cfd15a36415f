#!/usr/bin/env python3
"""Benchmark of othello-web (not a test): per level the time of an engine move,
from its request to the move on the board (the request is queued and the
state asked for every millisecond until the game is idle), median and worst,
over engine-against-engine games; the server's overhead beyond the engine's
own think; the page's size in one request; and
200 state requests in a row from one client.

  scripts/web-bench.py [--games N] [--levels 1,2,...] [SERVER]

SERVER defaults to build/othello-web, started on a free loopback port.
"""

import http.client
import json
import os
import random
import re
import statistics
import subprocess
import time

from arguments import Parser, whole

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = Parser(__doc__)
    parser.add_argument("server", nargs="?", default=os.path.join(ROOT, "build", "othello-web"), metavar="SERVER")
    parser.add_argument("--games", type=whole(1), default=4, help="games per level (4)")
    parser.add_argument("--levels", type=lambda text: [whole(1, 99)(x) for x in text.split(",")], default=[1, 2, 3, 4, 5, 6],
                        help="the levels, comma-separated (all six)")
    args = parser.parse_args()
    server = subprocess.Popen([args.server, "--port", "0", "--chdir", os.path.join(ROOT, "Database")],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
        client = http.client.HTTPConnection("127.0.0.1", port, timeout=600)

        def call(method, path, body=None):
            client.request(method, path, body=json.dumps(body) if body is not None else None,
                           headers={"Content-Type": "application/json"})
            answer = client.getresponse()
            data = answer.read()
            return answer.status, data

        start = time.perf_counter()
        status, page = call("GET", "/")
        print(f"page: status {status}, {len(page)} bytes in one request, {1000 * (time.perf_counter() - start):.2f} ms")

        print(f"{'level':>5} {'name':<10} {'moves':>5} {'median ms':>10} {'worst ms':>10} {'overhead median':>16} {'overhead worst':>15}")
        _, levels = call("GET", "/api/levels")
        names = {level["level"]: level["name"] for level in json.loads(levels)["levels"]}
        for level in args.levels:
            times, overheads = [], []
            chooser = random.Random(level)
            for _ in range(args.games):
                _, body = call("POST", "/api/new", {"side": "none", "level": level})
                state = json.loads(body)
                # The engines play alike every time: each game from its own random opening.
                opening = []
                for _ in range(6):
                    status, body = call("POST", "/api/setup", {"game": state["game"], "moves": opening})
                    state = json.loads(body)
                    opening.append(chooser.choice(state["legal"]))
                _, body = call("POST", "/api/setup", {"game": state["game"], "moves": opening})
                state = json.loads(body)
                while state["turn"] != "over":
                    start = time.perf_counter()
                    status, body = call("POST", "/api/engine", {"game": state["game"]})
                    assert status == 202, body
                    state = json.loads(body)
                    # Queued: the move is on the board once the game is idle again.
                    while state["busy"]:
                        time.sleep(0.001)
                        status, body = call("GET", f"/api/state?game={state['game']}")
                        state = json.loads(body)
                    elapsed = 1000 * (time.perf_counter() - start)
                    times.append(elapsed)
                    overheads.append(elapsed - state["thinkMs"])
            print(f"{level:>5} {names[level]:<10} {len(times):>5} {statistics.median(times):>10.1f} {max(times):>10.1f}"
                  f" {statistics.median(overheads):>16.3f} {max(overheads):>15.3f}")

        _, body = call("POST", "/api/new", {"side": "both"})
        game = json.loads(body)["game"]
        start = time.perf_counter()
        answered = sum(call("GET", f"/api/state?game={game}")[0] == 200 for _ in range(200))
        print(f"state requests in a row: {answered}/200 answered in {1000 * (time.perf_counter() - start):.1f} ms")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
