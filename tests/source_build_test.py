#!/usr/bin/env python3
"""A build of one's own, where the developer's tools are missing: with
valgrind and dpkg hidden (each covered by /dev/null in a mount namespace of
the test's own), the native build configures, says what it leaves out, and
builds the programs.

usage: source_build_test.py --source DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from runner import run_tests

HIDDEN = ("valgrind", "dpkg")
LIMIT = 600  # seconds for a configure and a build on a small machine


class BuildWithoutDeveloperTools(unittest.TestCase):
    def test_configures_and_builds_the_programs(self):
        hidden = [shutil.which(name) for name in HIDDEN]
        if None in hidden:
            self.skipTest("valgrind and dpkg are not both here to hide")
        with tempfile.TemporaryDirectory() as build:
            script = "".join(f"mount --bind /dev/null {path} && " for path in hidden)
            script += ('cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release && '
                       'cmake --build "$2" --target quipcast quipcatch && ctest --test-dir "$2" -N')
            user = [] if os.geteuid() == 0 else ["--map-root-user"]
            result = subprocess.run(["unshare", "--mount", "--propagation", "private", *user,
                                     "sh", "-c", script, "build", OPTIONS.source, build],
                                    capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
            for name in HIDDEN:
                self.assertIn(f"{name} not found", result.stdout)
            for program in ("quipcast", "quipcatch"):
                self.assertTrue(os.access(os.path.join(build, program), os.X_OK), program)
            self.assertNotIn("under_valgrind", result.stdout)
            self.assertFalse([f for f in os.listdir(build) if f.endswith(".deb")])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
