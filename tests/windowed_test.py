#!/usr/bin/env python3
"""End-to-end tests of the message boxes, read back from real windows under
Wine and Xvfb: quipcast32.exe's help and failure boxes, and quipcast.exe's
box when its standard error is unusable.

usage: windowed_test.py --wine WINE --programs DIR --probe PROBE_EXE
                        --box-reader BOX_READER_EXE --display-file FILE
"""

import os
import subprocess
import unittest

from listener import WAIT_LIMIT, Listener, free_port
from runner import run_tests
from platforms import read_command_line

HELP = b"Syntax: quipcast32 [-T] [-H host] [-P port] text\n\tSends single text message."


class Box:
    def __init__(self, output):
        head, _, self.text = output.partition(b"\ntext=")
        fields = dict(line.split(b"=", 1) for line in head.split(b"\n"))
        self.has_owner = fields[b"owner"] == b"1"
        self.buttons = fields[b"buttons"].split(b",")


def run_with_box(program, args, caption, **popen_options):
    """Runs the program, reads the box with this caption and presses OK.
    Returns the box (None if none came) and the exit status."""
    env = dict(os.environ, DISPLAY=DISPLAY)
    process = subprocess.Popen([OPTIONS.wine, os.path.join(OPTIONS.programs, program), *args],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               **popen_options)
    try:
        reader = subprocess.run([OPTIONS.wine, OPTIONS.box_reader, caption, "15"], env=env,
                                capture_output=True, timeout=WAIT_LIMIT)
        status = process.wait(timeout=WAIT_LIMIT)
    finally:
        process.kill()
    return (Box(reader.stdout) if reader.returncode == 0 else None), status


def run_without_box(program, args):
    """Runs a program that must show no box: one would keep it waiting."""
    result = subprocess.run([OPTIONS.wine, os.path.join(OPTIONS.programs, program), *args],
                            env=dict(os.environ, DISPLAY=DISPLAY), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=WAIT_LIMIT)
    return result.returncode


class MessageBoxes(unittest.TestCase):
    def assert_box(self, box, text):
        self.assertIsNotNone(box, "no box appeared")
        self.assertEqual(box.text, text)
        self.assertEqual(box.buttons, [b"OK"])
        self.assertFalse(box.has_owner)

    def test_help_box(self):
        for args in ([], ["/?"]):
            with self.subTest(args=args):
                box, status = run_with_box("quipcast32.exe", args, "Quipcast32")
                self.assert_box(box, HELP)
                self.assertEqual(status, 0)

    def test_failure_box(self):
        box, status = run_with_box("quipcast32.exe", ["-T", "-P", str(free_port()), "hello"],
                                   "quipcast32")
        self.assert_box(box, PLATFORM.text(PLATFORM.refused))
        self.assertEqual(status, 1)

    def test_sends_without_a_box(self):
        cases = [
            ("udp", ["-P", "{port}", "hello", "world"], [b"hello world"]),
            ("udp", ["-P", "{port}", "-p", "pre"], [b"-p pre"]),
            ("udp", ["-P", "{port}", "/?", "x"], [b"/? x"]),
            # Every argument taken by options: the empty text.
            ("udp", ["-H", "127.0.0.1", "-P", "{port}"], [b""]),
            ("tcp", ["-T", "-P", "{port}"], [b""]),
        ]
        for transport, args, received in cases:
            with self.subTest(args=args):
                with Listener(transport) as receiver:
                    args = [a.replace("{port}", str(receiver.port)) for a in args]
                    self.assertEqual(run_without_box("quipcast32.exe", args), 0)
                    self.assertEqual(receiver.messages(), received)

    def test_console_program_with_standard_error_closed(self):
        box, status = run_with_box("quipcast.exe", ["-T", "-P", str(free_port()), "hi"],
                                   "quipcast", preexec_fn=lambda: os.close(2))
        self.assert_box(box, PLATFORM.text(PLATFORM.refused))
        self.assertEqual(status, 1)


if __name__ == "__main__":
    SETUP = read_command_line("--programs", "--box-reader", "--display-file")
    OPTIONS, PLATFORM = SETUP.options, SETUP.platform
    with open(OPTIONS.display_file) as display:
        DISPLAY = display.read().strip()
    run_tests(SETUP.unittest_argv)
