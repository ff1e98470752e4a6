#!/usr/bin/env python3
"""The Wine session's start in a scratch prefix of its own: a prefix that
no longer starts is made anew, once, with a line saying so; a Wine that
cannot start at all is reported in its own words; and either way nothing
is left running.

usage: wine_session_test.py --wine WINE --session WINE_SESSION_SH
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

from runner import run_tests

LIMIT = 240  # seconds for one start: a new prefix takes a while


class Session:
    def __init__(self, prefix, wine):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINE=wine, WINEDEBUG="-all")

    def run(self, *action):
        return subprocess.run([OPTIONS.session, *action], env=self.env, capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=LIMIT)

    def starts_a_program(self):
        return subprocess.run([OPTIONS.wine, "cmd", "/c", "exit", "0"], env=self.env,
                              capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=LIMIT).returncode == 0

    def xvfb_pid(self):
        try:
            with open(self.prefix + ".xvfb-pid") as pid_file:
                return int(pid_file.read())
        except FileNotFoundError:
            return None


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().split(")")[-1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class WineSession(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.prefix = os.path.join(folder.name, "wineprefix")

    def test_a_broken_prefix_is_made_anew(self):
        session = Session(self.prefix, OPTIONS.wine)
        self.addCleanup(session.run, "stop")
        first = session.run("start", "--own-network")
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertNotIn("anew", first.stderr)
        session.run("stop")

        # What a change of Wine's packages did to an older prefix.
        os.remove(os.path.join(self.prefix, "drive_c", "windows", "system32", "kernel32.dll"))
        self.assertFalse(session.starts_a_program())
        again = session.run("start", "--own-network")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("could not load kernel32.dll", again.stderr)
        self.assertIn("making the prefix anew", again.stderr)
        self.assertTrue(session.starts_a_program())

        xvfb = session.xvfb_pid()
        self.assertEqual(session.run("stop").returncode, 0)
        self.assertFalse(running(xvfb))
        self.assertFalse(os.path.exists(self.prefix + ".network"), "its network was left")

    def test_a_wine_that_cannot_start_leaves_nothing_running(self):
        # A loader that fails as Wine does when it cannot load its kernel.
        with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as loader:
            loader.write("#!/bin/sh\necho 'wine: could not load kernel32.dll, status c0000135' >&2\n"
                         "exit 53\n")
        self.addCleanup(os.remove, loader.name)
        os.chmod(loader.name, 0o755)
        session = Session(self.prefix, loader.name)
        result = session.run("start", "--own-network")
        self.assertEqual(result.returncode, 1)
        self.assertIn("making the prefix anew", result.stderr)
        self.assertIn("does not start in a new prefix either", result.stderr)
        self.assertIn("status c0000135", result.stderr)
        self.assertIsNone(session.xvfb_pid())
        self.assertFalse(os.path.exists(self.prefix + ".network"), "its network was left")
        kill = subprocess.run(["wineserver", "-k"], env=session.env, capture_output=True)
        self.assertNotEqual(kill.returncode, 0, "a wineserver was left running")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--session", required=True)
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
