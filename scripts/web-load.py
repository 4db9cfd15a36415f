#!/usr/bin/env python3
"""Benchmark of othello-web under attack and under load (not a test): while
slow senders, idle connections and clients asking the engine to think keep the
server busy, a probe sends state requests, each on a new connection, and the
time of each answer is measured; then the server's memory.

  scripts/web-load.py [--slow N] [--idle N] [--thinkers N] [--level L]
                      [--ranges N] [--probes N] [SERVER | --url URL]

SERVER defaults to build/othello-web, started on a free loopback port; --url
measures a server already running (its memory is then not read).
"""

import http.client
import json
import os
import random
import re
import socket
import statistics
import subprocess
import threading
import time
import urllib.parse

from arguments import Parser, whole

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Load:
    def __init__(self, host, port):
        self.host, self.port = host, port
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.reopened = 0      # slow or idle connections the server closed
        self.moves = 0         # engine moves played by the thinkers
        self.refused = 0       # engine requests refused as too many (503)
        self.move_ms = []      # from the engine request to the move on the board
        self.errors = []

    def headers(self):
        return {"Host": f"{self.host}:{self.port}", "Content-Type": "application/json"}

    def hold(self, count, interval, slow):
        """Connections that send one byte of an endless header each interval (slow)
        or nothing at all; each one the server closes is opened again. Every
        socket is non-blocking, so a connection the server does not take holds
        up none of the others."""
        start = f"GET /api/levels HTTP/1.1\r\nHost: {self.host}:{self.port}\r\nX-Slow: ".encode()
        sockets = [None] * count
        pending = [b""] * count  # bytes still to send on each

        def open_one(i):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex((self.host, self.port))
            sockets[i], pending[i] = s, start if slow else b""

        def close_one(i):
            sockets[i].close()
            sockets[i] = None
            with self.lock:
                self.reopened += 1

        for i in range(count):
            open_one(i)
        while not self.stop.is_set():
            for i in range(count):
                if sockets[i] is None:
                    open_one(i)
                    continue
                try:
                    if sockets[i].recv(1) == b"":
                        close_one(i)
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    close_one(i)
                    continue
                if slow:
                    try:
                        data = pending[i] or b"a"
                        sent = sockets[i].send(data)
                        pending[i] = data[sent:]
                    except BlockingIOError:
                        pass  # not connected yet, or the server reads nothing
                    except OSError:
                        close_one(i)
            self.stop.wait(interval)
        for s in sockets:
            if s is not None:
                s.close()

    def think(self, level, seed):
        """A client that plays engine against engine at the level, game after game."""
        chooser = random.Random(seed)
        client = http.client.HTTPConnection(self.host, self.port, timeout=120)

        def call(method, path, body=None):
            client.request(method, path, body=json.dumps(body) if body is not None else None,
                           headers=self.headers())
            answer = client.getresponse()
            return answer.status, json.loads(answer.read() or b"{}")

        try:
            while not self.stop.is_set():
                status, state = call("POST", "/api/new", {"side": "none", "level": level})
                if status != 201:
                    raise RuntimeError(f"new game: {status} {state}")
                opening = []
                for _ in range(6):
                    opening.append(chooser.choice(state["legal"]))
                    status, state = call("POST", "/api/setup", {"game": state["game"], "moves": opening})
                game = state["game"]
                while state["turn"] != "over" and not self.stop.is_set():
                    start = time.perf_counter()
                    status, answer = call("POST", "/api/engine", {"game": game})
                    if status == 503:
                        with self.lock:
                            self.refused += 1
                        self.stop.wait(0.05)
                        continue
                    if status not in (200, 202):
                        raise RuntimeError(f"engine: {status} {answer}")
                    state = answer
                    while state["busy"] and not self.stop.is_set():
                        self.stop.wait(0.02)
                        status, state = call("GET", f"/api/state?game={game}")
                    with self.lock:
                        self.moves += 1
                        self.move_ms.append(1000 * (time.perf_counter() - start))
        except Exception as error:  # noqa: BLE001 - reported with the figures
            if not self.stop.is_set():
                with self.lock:
                    self.errors.append(repr(error))

    def ranges(self, count, parts):
        """Page requests asking for the same range many times over."""
        total = 0
        header = "bytes=" + ",".join(["0-"] * parts)
        for _ in range(count):
            client = http.client.HTTPConnection(self.host, self.port, timeout=60)
            client.request("GET", "/", headers={"Host": f"{self.host}:{self.port}", "Range": header})
            total += len(client.getresponse().read())
            client.close()
        return total

    def probe(self, game, count, spacing):
        """State requests, each on a new connection; their times in ms (None: no answer)."""
        times = []
        for _ in range(count):
            start = time.perf_counter()
            try:
                client = http.client.HTTPConnection(self.host, self.port, timeout=30)
                client.request("GET", f"/api/state?game={game}", headers={"Host": f"{self.host}:{self.port}"})
                answer = client.getresponse()
                answer.read()
                client.close()
                times.append(1000 * (time.perf_counter() - start) if answer.status == 200 else None)
            except OSError:
                times.append(None)
            time.sleep(spacing)
        return times


def memory(pid):
    """The server's resident memory now and at its peak, in MB."""
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0]) / 1024
    return figures.get("VmRSS", 0), figures.get("VmHWM", 0)


def main():
    parser = Parser(__doc__)
    parser.add_argument("server", nargs="?", default=os.path.join(ROOT, "build", "othello-web"), metavar="SERVER")
    parser.add_argument("--url", help="a server already running, e.g. http://127.0.0.1:8080/")
    parser.add_argument("--slow", type=whole(0), default=25, help="connections sending a byte a second (25)")
    parser.add_argument("--idle", type=whole(0), default=25, help="connections sending nothing (25)")
    parser.add_argument("--thinkers", type=whole(0), default=20, help="clients playing engine games (20)")
    parser.add_argument("--level", type=whole(1, 6), default=6, help="their level (6, the strongest)")
    parser.add_argument("--ranges", type=whole(0), default=0, help="page requests with 2,600 ranges each (0)")
    parser.add_argument("--probes", type=whole(1), default=200, help="state requests measured (200)")
    parser.add_argument("--warm-up", type=float, default=3.0, help="seconds of load before the probe (3)")
    args = parser.parse_args()

    server = None
    if args.url:
        parsed = urllib.parse.urlparse(args.url)
        host, port = parsed.hostname, parsed.port or 80
    else:
        server = subprocess.Popen([args.server, "--port", "0", "--chdir", os.path.join(ROOT, "Database")],
                                  stdout=subprocess.PIPE, text=True)
        host, port = "127.0.0.1", int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
    load = Load(host, port)
    try:
        client = http.client.HTTPConnection(host, port, timeout=30)
        client.request("POST", "/api/new", body=json.dumps({"side": "both"}), headers=load.headers())
        game = json.loads(client.getresponse().read())["game"]
        client.close()
        if server is not None:
            print(f"memory at start: {memory(server.pid)[0]:.1f} MB")
        threads = [threading.Thread(target=load.hold, args=(args.slow, 1.0, True)),
                   threading.Thread(target=load.hold, args=(args.idle, 1.0, False))]
        threads += [threading.Thread(target=load.think, args=(args.level, seed)) for seed in range(args.thinkers)]
        for thread in threads:
            thread.start()
        if args.ranges:
            sent = []  # bytes each client got (list.append is atomic)
            rangers = [threading.Thread(target=lambda: sent.append(load.ranges(3, 2600))) for _ in range(args.ranges)]
            for thread in rangers:
                thread.start()
        time.sleep(args.warm_up)
        times = load.probe(game, args.probes, 0.02)
        if args.ranges:
            for thread in rangers:
                thread.join()
        load.stop.set()
        for thread in threads:
            thread.join()
        answered = [t for t in times if t is not None]
        print(f"load: {args.slow} slow and {args.idle} idle connections ({load.reopened} closed by the server and "
              f"opened again), {args.thinkers} clients thinking at level {args.level}")
        if answered:
            print(f"probe: {len(answered)}/{len(times)} state requests answered, median "
                  f"{statistics.median(answered):.2f} ms, 90th percentile "
                  f"{sorted(answered)[int(0.9 * (len(answered) - 1))]:.2f} ms, worst {max(answered):.2f} ms")
        else:
            print(f"probe: 0/{len(times)} state requests answered")
        if load.move_ms:
            print(f"thinkers: {load.moves} engine moves, median {statistics.median(load.move_ms):.0f} ms, worst "
                  f"{max(load.move_ms):.0f} ms from request to move; {load.refused} requests refused (503)")
        if args.ranges:
            print(f"ranges: {args.ranges} clients x 3 requests of 2,600 ranges got {sum(sent) / 1e6:.2f} MB")
        for error in load.errors[:5]:
            print("thinker error:", error)
        if server is not None:
            now, peak = memory(server.pid)
            print(f"memory: {now:.1f} MB now, {peak:.1f} MB at the peak")
    finally:
        load.stop.set()
        if server is not None:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
