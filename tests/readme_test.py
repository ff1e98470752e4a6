#!/usr/bin/env python3
"""The README's Windows recipes that send something, run as written: the
.bat block as a .bat file under Wine's cmd, the Wine block's lines through a
shell, each against listeners on the default port, and what they sent is
what the recipes show.

usage: readme_test.py --wine WINE --programs DIR --readme README.md
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

from listener import WAIT_LIMIT, default_port_listener
from runner import run_tests


def marked_block(marker):
    """The code block that follows the README's comment naming this test."""
    with open(OPTIONS.readme) as readme:
        text = readme.read()
    found = re.search(r"<!-- tests/readme_test.py runs this block%s -->\n```\w+\n(.*?)```"
                      % re.escape(marker), text, re.S)
    assert found, "no block marked" + marker
    return found.group(1)


def z_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Recipes(unittest.TestCase):
    def environment(self):
        env = dict(os.environ, WINEDEBUG="-all", WINEPATH=z_path(OPTIONS.programs))
        env.pop("DISPLAY", None)
        return env

    def test_the_bat_file(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "recipe.bat"), "wb") as bat:
                bat.write(marked_block(" as a .bat file").replace("\n", "\r\n").encode())
            with open(os.path.join(folder, "build.log"), "wb") as log:
                log.write(b"compiled\r\nlinked\r\n")
            with default_port_listener("udp", "tcp") as (udp, tcp):
                ran = subprocess.run([OPTIONS.wine, "cmd", "/c", "recipe.bat"], cwd=folder,
                                     env=self.environment(), capture_output=True,
                                     stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT * 2)
                datagrams, connections = udp.messages(), tcp.messages()
        self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
        self.assertEqual(datagrams, [b"Build finished", b"disk 81% full"])
        self.assertEqual(connections, [b"deploy finished", b"build: compiledbuild: linked"])
        # Someone took the TCP send: the check after it says nothing.
        self.assertNotIn(b"\r\nnobody took it\r\n", ran.stdout)

    def test_the_lines_for_wines_cmd(self):
        outputs = []
        with default_port_listener("udp") as udp:
            for line in marked_block("").splitlines():
                words = shlex.split(line)
                self.assertEqual(words[0], "wine")
                ran = subprocess.run([OPTIONS.wine, *words[1:]], cwd=OPTIONS.programs,
                                     env=self.environment(), capture_output=True,
                                     stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                self.assertEqual(ran.returncode, 0, line)
                outputs.append(ran.stdout)
            datagrams = udp.messages()
        self.assertEqual(datagrams, [b"Build finished"])  # the words, no quote marks
        self.assertIn(b"Syntax: quipcast", outputs[1])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--readme", required=True)
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
