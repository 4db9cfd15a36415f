#!/usr/bin/env python3
"""othello-web as a program: a port already taken is refused with a clear
message and exit status 1 (never shared); SIGTERM and SIGINT stop it with exit
status 0, a think under way included; an address other than loopback is
warned about, in --help too; --verbose logs every answer with its status.

  web_program_test.py SERVER DATA_DIR
"""

import http.client
import json
import re
import signal
import subprocess
import sys
import unittest

SERVER, DATA = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


def start(*options):
    process = subprocess.Popen([SERVER, "--chdir", DATA, *options], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    found = re.search(r"http://[^:]+:(\d+)/", line)
    if found is None:
        process.kill()
        raise AssertionError("othello-web did not start: " + line + process.stderr.read())
    return process, int(found.group(1))


def call(port, method, path, body=None):
    client = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    client.request(method, path, body=json.dumps(body) if body is not None else None,
                   headers={"Content-Type": "application/json"})
    answer = client.getresponse()
    data = json.loads(answer.read())
    client.close()
    return answer.status, data


class ProgramTest(unittest.TestCase):
    def stop(self, process, how):
        process.send_signal(how)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, err)
        return out, err

    def test_a_port_in_use_is_refused(self):
        first, port = start("--port", "0")
        try:
            second = subprocess.run([SERVER, "--chdir", DATA, "--port", str(port)], capture_output=True, text=True,
                                    timeout=60)
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stdout, "")
            self.assertIn(f"othello-web: cannot listen on 127.0.0.1 port {port}: Address already in use",
                          second.stderr)
            # The first one still has the port, and every request.
            for _ in range(20):
                self.assertEqual(call(port, "GET", "/api/levels")[0], 200)
        finally:
            self.stop(first, signal.SIGTERM)

    def test_signals_stop_it_cleanly_even_while_it_thinks(self):
        for how in (signal.SIGTERM, signal.SIGINT):
            process, port = start("--port", "0")
            status, state = call(port, "POST", "/api/new", {"side": "none", "level": 6})
            self.assertEqual(status, 201)
            # Into the middle game, where the strongest level thinks for a while.
            line = []
            for _ in range(20):
                line.append(state["legal"][len(line) % len(state["legal"])])
                status, state = call(port, "POST", "/api/setup", {"game": state["game"], "moves": line})
                self.assertEqual(status, 200, state)
            status, state = call(port, "POST", "/api/engine", {"game": state["game"]})
            self.assertEqual(status, 202, state)
            self.assertTrue(call(port, "GET", "/api/state?game=" + state["game"])[1]["busy"])
            self.stop(process, how)

    def test_an_address_beyond_this_machine_is_warned_about(self):
        process, _ = start("--port", "0", "--host", "0.0.0.0")
        _, err = self.stop(process, signal.SIGINT)
        self.assertIn("everyone who can reach port", err)
        process, _ = start("--port", "0")
        _, err = self.stop(process, signal.SIGTERM)
        self.assertNotIn("warning", err)
        helped = subprocess.run([SERVER, "--help"], capture_output=True, text=True, timeout=60)
        self.assertIn("everyone who reaches the port", " ".join(helped.stdout.split()))

    def test_verbose_logs_every_answer(self):
        process, port = start("--port", "0", "--verbose")
        call(port, "GET", "/api/levels")
        call(port, "POST", "/api/state")
        client = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        client.request("POST", "/api/move", body="x" * 5000, headers={"Content-Type": "application/json"})
        self.assertEqual(client.getresponse().status, 413)
        client.close()
        _, err = self.stop(process, signal.SIGTERM)
        for line in ("GET /api/levels 200", "POST /api/state 405", "POST /api/move 413"):
            self.assertIn(line + "\n", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
