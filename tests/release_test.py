#!/usr/bin/env python3
"""Checks the release archive: what it holds, and that its programs run under
Wine from a folder of their own, with no DLL beside them.

usage: release_test.py --wine WINE --archive ZIP
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

from listener import WAIT_LIMIT, Listener

CONTENTS = {"bin/quipcast.exe", "bin/quipcast32.exe", "bin/quipcatch.exe", "README.md", "LICENSE"}


class ReleaseArchive(unittest.TestCase):
    def test_holds_the_programs_and_their_papers(self):
        with zipfile.ZipFile(OPTIONS.archive) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
        self.assertLessEqual(CONTENTS, names)
        self.assertEqual([n for n in names if n.lower().endswith(".dll")], [])

    def test_programs_run_from_the_unpacked_archive(self):
        with tempfile.TemporaryDirectory() as folder:
            with zipfile.ZipFile(OPTIONS.archive) as archive:
                archive.extractall(folder)
            for program in ("quipcast.exe", "quipcast32.exe"):
                with self.subTest(program), Listener("udp") as receiver:
                    result = subprocess.run(
                        [OPTIONS.wine, os.path.join(folder, "bin", program),
                         "-P", str(receiver.port), "from", program],
                        capture_output=True, stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(receiver.messages(), [b"from " + program.encode()])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--archive", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
