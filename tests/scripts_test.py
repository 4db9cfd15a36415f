"""The scripts' command lines: every script answers --help with its usage (exit
0) and refuses an argument it does not know in one line (exit 2), before it
installs, builds or writes anything; web.sh passes on every option othello-web
takes; windows-compare.sh never reports agreement after comparing nothing.

Each run is of a copy of scripts/ (with .ci/run and the match runner) in a
scratch tree, with a PATH that holds only the shell's own tools and stand-ins
for the package manager, the compilers, cmake and the programs the scripts
start: a stand-in records its call and fails, so that not even a case that goes
wrong can install or build anything.

  tests/scripts_test.py [OTHELLO-WEB]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
WEB = sys.argv.pop(1) if len(sys.argv) > 1 else None

# What the scripts may run for real before their arguments are checked.
TOOLS = ["bash", "env", "dirname", "awk", "cat", "grep", "sed", "id", "nproc", "mktemp", "rm", "tr", "head", "tail",
         "wc", "sleep", "ls", "date", "mkdir", "stat", "seq", "cp", "diff", "cmp", "find", "xargs", "nl", "tee"]
# Everything that installs, builds or starts a program: stand-ins.
STAND_INS = ["apt-get", "apt", "dpkg", "dpkg-query", "sudo", "cmake", "ctest", "make", "ninja", "cc", "c++", "gcc",
             "g++", "clang", "clang++", "i686-w64-mingw32-g++-posix", "wine", "wineserver", "wineboot", "Xvfb",
             "xdotool", "import", "chromium", "chromedriver", "pkg-config", "python3", "git", "curl", "wget"]

SHELL_SCRIPTS = ["play.sh", "web.sh", "test.sh", "setup.sh", "apt-install.sh", "bench-solver.sh", "gtp-match.sh",
                 "soak.sh", "fuzz.sh", "quarry-check.sh", "windows-test.sh", "windows-compare.sh", ".ci/run"]
PYTHON_SCRIPTS = ["analyse-times.py", "web-bench.py", "web-load.py", "web-screenshot.py", "order-validation.py",
                  "soak_games.py", "nboard-bench.py"]

# (script, arguments, environment): each one refused.
REFUSED = [(script, ["--frobnicate"], {}) for script in SHELL_SCRIPTS + PYTHON_SCRIPTS] + [
    ("play.sh", ["extra"], {}),
    ("web.sh", ["extra"], {}),
    ("web.sh", ["--port"], {}),
    ("web.sh", ["--chdir", "elsewhere"], {}),  # web.sh chooses Database/ itself
    ("test.sh", ["--sanitize", "extra"], {}),
    ("setup.sh", ["extra"], {}),
    ("apt-install.sh", ["-y", "cmake"], {}),
    ("apt-install.sh", ["cmake"], {"APT_LOCK_WAIT": "soon"}),
    ("bench-solver.sh", ["no-such-dir"], {}),
    ("bench-solver.sh", ["scripts"], {}),  # a folder without the forum sets
    ("bench-solver.sh", ["a", "b"], {}),
    ("gtp-match.sh", ["2x"], {}),
    ("gtp-match.sh", ["0"], {}),
    ("gtp-match.sh", ["4", "0"], {}),
    ("gtp-match.sh", ["99999999999999999999"], {}),
    ("gtp-match.sh", ["1", "2", "3"], {}),
    ("soak.sh", ["x"], {}),
    ("soak.sh", ["0"], {}),
    ("soak.sh", ["1", "x"], {}),
    ("soak.sh", ["1"], {"JOBS": "0"}),
    ("fuzz.sh", ["x"], {}),
    ("fuzz.sh", ["0"], {}),
    ("fuzz.sh", ["1", "2"], {}),
    ("fuzz.sh", ["1"], {"FUZZ_JOBS": "many"}),
    ("quarry-check.sh", ["a.png", "b"], {}),
    ("windows-test.sh", ["extra"], {}),
    ("windows-compare.sh", ["a", "b", "c"], {}),
    (".ci/run", ["extra"], {}),
    ("analyse-times.py", ["0"], {}),
    ("web-bench.py", ["--games", "0"], {}),
    ("web-bench.py", ["--levels", "1,x"], {}),
    ("web-load.py", ["--level", "7"], {}),
    ("nboard-bench.py", ["--hints", "0"], {}),
    ("nboard-bench.py", ["--think", "soon"], {}),
    ("nboard-bench.py", ["no-such-engine"], {}),
    ("web-screenshot.py", ["a", "b"], {}),
    ("order-validation.py", [], {}),
    ("order-validation.py", ["--frobnicate", "run"], {}),
    ("soak_games.py", ["openings", "x"], {}),
]


class Sandbox:
    """A scratch tree with a copy of scripts/ and the PATH described above."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="scripts-test-")
        shutil.copytree(os.path.join(ROOT, "scripts"), os.path.join(self.root, "scripts"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copytree(os.path.join(ROOT, ".ci"), os.path.join(self.root, ".ci"))
        os.makedirs(os.path.join(self.root, "tools"))
        for name in ("match", "openings.txt"):  # soak_games.py reads the match runner's rules
            shutil.copy(os.path.join(ROOT, "tools", name), os.path.join(self.root, "tools", name))
        os.makedirs(os.path.join(self.root, "home"))
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        self.calls = os.path.join(self.root, "calls.log")
        for tool in TOOLS:
            found = shutil.which(tool)
            if found:
                os.symlink(found, os.path.join(self.bin, tool))
        for name in STAND_INS:
            path = os.path.join(self.bin, name)
            with open(path, "w") as stand_in:
                stand_in.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' % (name, self.calls))
            os.chmod(path, 0o755)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def files(self):
        """Every file of the tree but the stand-ins, with its size and time."""
        seen = {}
        for folder, _, names in os.walk(self.root):
            if folder == self.bin or "__pycache__" in folder:
                continue
            for name in names:
                path = os.path.join(folder, name)
                info = os.lstat(path)
                seen[os.path.relpath(path, self.root)] = (info.st_size, info.st_mtime_ns)
        return seen

    def run(self, script, args, env=None):
        path = os.path.join(self.root, script if script.startswith(".ci/") else os.path.join("scripts", script))
        command = [sys.executable, "-B", path] if script.endswith(".py") else [shutil.which("bash"), path]
        environment = {"PATH": self.bin, "HOME": os.path.join(self.root, "home"), "LC_ALL": "C"}
        environment.update(env or {})
        return subprocess.run(command + args, cwd=self.root, env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)

    def called(self):
        if not os.path.exists(self.calls):
            return ""
        with open(self.calls) as log:
            return log.read()


class Scripts(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def untouched(self, before, shown):
        self.assertEqual(self.box.called(), "", shown)
        self.assertEqual(self.box.files(), before, shown)

    def test_help_prints_the_usage(self):
        before = self.box.files()
        for script in SHELL_SCRIPTS + PYTHON_SCRIPTS:
            for word in ("--help", "-h"):
                shown = "%s %s" % (script, word)
                run = self.box.run(script, [word])
                self.assertEqual(run.returncode, 0, "%s: %s" % (shown, run.stderr))
                usage = ("usage: " + script if script.endswith(".py") else
                         "Usage: " + (script if script.startswith(".ci/") else "scripts/" + script))
                self.assertTrue(run.stdout.startswith(usage), "%s: %r" % (shown, run.stdout[:200]))
                self.assertEqual(run.stderr, "", shown)
                self.untouched(before, shown)
        # --help anywhere: after other arguments too.
        run = self.box.run("test.sh", ["--sanitize", "--help"])
        self.assertEqual(run.returncode, 0)
        self.assertTrue(run.stdout.startswith("Usage: scripts/test.sh"))
        self.untouched(before, "test.sh --sanitize --help")

    def test_a_refused_argument_is_one_line(self):
        before = self.box.files()
        for script, args, env in REFUSED:
            shown = " ".join([script] + args + ["%s=%s" % pair for pair in env.items()])
            run = self.box.run(script, args, env)
            self.assertEqual(run.returncode, 2, "%s: %s%s" % (shown, run.stdout, run.stderr))
            self.assertEqual(run.stdout, "", shown)
            self.assertTrue(run.stderr.startswith(os.path.basename(script) + ": "), "%s: %r" % (shown, run.stderr))
            self.assertEqual(run.stderr.count("\n"), 1, "%s: %r" % (shown, run.stderr))
            self.untouched(before, shown)

    @unittest.skipUnless(WEB and os.path.exists(WEB), "othello-web is not built")
    def test_web_passes_on_every_option_of_the_server(self):
        text = subprocess.run([WEB, "--help"], capture_output=True, text=True, check=True).stdout
        options = re.findall(r"^ +(--[a-z-]+)( [A-Z]+)?", text, re.M)
        self.assertGreater(len(options), 5, text)
        for option, value in options:
            if option in ("--help", "--chdir"):
                continue
            args = [option] + (["1"] if value else [])
            run = self.box.run("web.sh", args)
            # Past the argument check it goes on to the set-up, where the stand-ins stop it.
            self.assertNotEqual(run.returncode, 2, "%s: %s" % (args, run.stderr))
            self.assertNotEqual(self.box.called(), "", args)
            os.remove(self.box.calls)

    def test_windows_compare_never_agrees_on_nothing(self):
        # No Windows build at all: refused before any work.
        run = self.box.run("windows-compare.sh", [])
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertNotIn("agree", run.stdout)
        self.assertEqual(self.box.called(), "")
        # A Windows build of one program, and no Linux program that can be built:
        # every other comparison is a failure, not a skip.
        os.makedirs(os.path.join(self.box.root, "build-windows"))
        open(os.path.join(self.box.root, "build-windows", "othello.exe"), "w").close()
        os.makedirs(os.path.join(self.box.root, "build"))
        open(os.path.join(self.box.root, "build", "CMakeCache.txt"), "w").close()
        run = self.box.run("windows-compare.sh", [])
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertNotIn("agree", run.stdout)
        self.assertIn("windows-compare: FAILED", run.stdout)
        for program in ("othello", "othello-solve", "othello-bench", "othello-data", "othello-gtp"):
            self.assertIn("FAIL %s: " % program, run.stdout)


if __name__ == "__main__":
    unittest.main()
