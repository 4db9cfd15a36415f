#!/usr/bin/env python3
"""Benchmark of othello-web (not a test): per level the time of an engine move,
from its request to the move on the board (the request is queued and the
state asked for every millisecond until the game is idle), median and worst,
over engine-against-engine games; the server's overhead beyond the engine's
own think; the values of every legal move in each position of those games,
the time to the first depth shown and to the level's depth; the analysis of a
whole game (one of those games) per level; the page's size in one request;
and 200 state requests in a row from one client.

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
        played = {}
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
                played.setdefault(level, []).append(state["moves"])
            print(f"{level:>5} {names[level]:<10} {len(times):>5} {statistics.median(times):>10.1f} {max(times):>10.1f}"
                  f" {statistics.median(overheads):>16.3f} {max(overheads):>15.3f}")

        print(f"{'level':>5} {'positions':>9} {'first depth median ms':>22} {'worst':>8} "
              f"{'level depth median ms':>22} {'worst':>8} {'game analysis s':>16}")
        for level in args.levels:
            first, full = [], []
            _, body = call("POST", "/api/new", {"side": "both", "level": level})
            game = json.loads(body)["game"]
            for moves in played[level]:
                for ply in range(len(moves)):
                    if moves[ply] == "pass":
                        continue
                    call("POST", "/api/setup", {"game": game, "moves": moves[:ply]})
                    start = time.perf_counter()
                    status, body = call("POST", "/api/values", {"game": game})
                    assert status == 202, body
                    shown = None
                    while True:
                        values = json.loads(call("GET", f"/api/state?game={game}")[1])["values"]
                        if shown is None and values["moves"]:
                            shown = time.perf_counter()
                        if not values["running"]:
                            break
                        time.sleep(0.001)
                    done = time.perf_counter()
                    first.append(1000 * ((shown or done) - start))
                    full.append(1000 * (done - start))
            call("POST", "/api/setup", {"game": game, "moves": played[level][0]})
            start = time.perf_counter()
            call("POST", "/api/analyse", {"game": game})
            while json.loads(call("GET", f"/api/state?game={game}")[1])["analysis"]["running"]:
                time.sleep(0.005)
            analysis = time.perf_counter() - start
            print(f"{level:>5} {len(first):>9} {statistics.median(first):>22.1f} {max(first):>8.1f} "
                  f"{statistics.median(full):>22.1f} {max(full):>8.1f} {analysis:>16.2f}")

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
