#!/usr/bin/env python3
"""Tests of quipcatch as a user runs it, with real senders on 127.0.0.1:
the native binary, or quipcatch.exe under Wine.

usage: receiver_test.py QUIPCATCH [--wine WINE] [--valgrind VALGRIND]
"""

import base64
import json
import os
import re
import select
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from listener import WAIT_LIMIT, free_port
from platforms import read_command_line

ENTRY = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (udp|tcp) 127\.0\.0\.1:\d+ "
                   rb"(\d+) bytes(?: \(cut to (\d+)\))?(?: \((idle|reset)\))?: (.*)$")


def escaped(data):
    """What quipcatch must show for these bytes, written out independently."""
    named = {0x5c: b"\\\\", 0x09: b"\\t", 0x0d: b"\\r", 0x0a: b"\\n"}
    return b"".join(named.get(b) or (bytes([b]) if 0x20 <= b < 0x7f else b"\\x%02x" % b)
                    for b in data)


class Catch:
    """A running quipcatch on a free port; stops it and returns its entries."""

    def __init__(self, *options, env=None):
        self.port = free_port()
        self.process = subprocess.Popen(COMMAND + ["-p", str(self.port), *options],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        ready, _, _ = select.select([self.process.stderr], [], [], WAIT_LIMIT)
        line = self.process.stderr.readline() if ready else b""
        if b"listening" not in line:
            self.process.kill()
            raise AssertionError(f"quipcatch did not start: {line!r}")

    def udp(self, data):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            sender.sendto(data, ("127.0.0.1", self.port))

    def tcp(self, data=b"", close=True):
        sender = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT_LIMIT)
        sender.sendall(data)
        if close:
            sender.close()
        return sender

    def next_entry(self):
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT_LIMIT)
        assert ready, "no entry in time"
        return ENTRY.match(self.process.stdout.readline().rstrip(b"\r\n")).groups()

    def output(self):
        try:
            stdout, _ = self.process.communicate(timeout=WAIT_LIMIT)
        finally:
            self.process.kill()
        return self.process.returncode, stdout.replace(b"\r\n", b"\n").splitlines()

    def entries(self):
        status, lines = self.output()
        assert status == 0, status
        return [ENTRY.match(line).groups() for line in lines]


class Quipcatch(unittest.TestCase):
    def test_shows_every_byte_escaped(self):
        every_byte = bytes(range(256))
        catch = Catch("--count", "2")
        catch.udp(every_byte)
        catch.tcp(b"\x1b]0;title\x07\x1b[2J" + every_byte)
        entries = catch.entries()
        self.assertEqual(entries[0], (b"udp", b"256", None, None, escaped(every_byte)))
        self.assertEqual(entries[1][4], escaped(b"\x1b]0;title\x07\x1b[2J" + every_byte))
        for entry in entries:
            self.assertIsNone(re.search(rb"[\x00-\x1f\x7f-\xff]", entry[4]))

    def test_json_lines(self):
        data = bytes(range(256)) + b'"\\'
        catch = Catch("--json", "--count", "2")
        catch.udp(data)
        catch.tcp(b"")
        status, lines = catch.output()
        first, second = (json.loads(line) for line in lines)
        self.assertEqual(first["text"].encode("latin-1"), data)
        self.assertEqual(base64.b64decode(first["base64"]), data)
        self.assertEqual((first["transport"], first["bytes"], first["cut"]), ("udp", 258, False))
        self.assertEqual((second["transport"], second["bytes"], second["text"]), ("tcp", 0, ""))

    def test_a_connection_is_shown_when_its_sender_closes_it(self):
        catch = Catch("--count", "3")
        slow = catch.tcp(b"first ", close=False)
        catch.udp(b"")
        self.assertEqual(catch.next_entry(), (b"udp", b"0", None, None, b""))
        catch.tcp(b"second")
        self.assertEqual(catch.next_entry(), (b"tcp", b"6", None, None, b"second"))
        slow.sendall(b"and last")
        slow.close()
        self.assertEqual(catch.next_entry(), (b"tcp", b"14", None, None, b"first and last"))
        self.assertEqual(catch.entries(), [])

    def test_keeps_to_the_byte_limit(self):
        catch = Catch("--count", "2", "--max-bytes", "10")
        catch.udp(b"0123456789abcdef")
        catch.tcp(b"x" * 3_000_000)
        self.assertEqual(catch.entries(), [(b"udp", b"16", b"10", None, b"0123456789"),
                                           (b"tcp", b"3000000", b"10", None, b"x" * 10)])

    def test_cuts_off_idle_senders(self):
        catch = Catch("--count", "2", "--idle", "0.5")
        silent = catch.tcp(close=False)
        talking = catch.tcp(b"never closed", close=False)
        entries = catch.entries()
        silent.close()
        talking.close()
        self.assertEqual(sorted(entries), [(b"tcp", b"0", None, b"idle", b""),
                                           (b"tcp", b"12", None, b"idle", b"never closed")])

    def test_many_senders_at_once(self):
        # More than it serves at once: the rest wait their turn.
        catch = Catch("--count", "100", "--idle", "20")
        senders = [catch.tcp(b"sender %d" % i, close=False) for i in range(100)]
        for sender in senders:
            sender.close()
        texts = sorted(e[4] for e in catch.entries())
        self.assertEqual(texts, sorted(b"sender %d" % i for i in range(100)))

    def test_stops_after_the_given_time(self):
        catch = Catch("--seconds", "0.3")
        self.assertEqual(catch.output(), (0, []))

    def test_stops_on_interrupt(self):
        if WINE:
            self.skipTest("signals are a POSIX matter")
        catch = Catch()
        catch.udp(b"before")
        time.sleep(0.2)
        catch.process.send_signal(signal.SIGINT)
        status, lines = catch.output()
        self.assertEqual(status, 0)
        self.assertEqual(len(lines), 1)

    def test_desktop_notifications_take_the_text_as_one_argument(self):
        if WINE:
            self.skipTest("notify-send is a Linux desktop's")
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record")
            fake = os.path.join(folder, "notify-send")
            with open(fake, "w") as script:
                script.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\0" "$a"; done'
                             ' > "$RECORD.part" && mv "$RECORD.part" "$RECORD"\n')
            os.chmod(fake, 0o755)
            catch = Catch("--notify", "--count", "1", env=dict(
                os.environ, PATH=folder + os.pathsep + os.environ["PATH"], RECORD=record))
            text = b"$(touch pwned); `id` <b>bold</b> & \x1b[2J\n"
            catch.udp(text)
            catch.entries()
            for _ in range(100):  # the notification runs on its own
                if os.path.exists(record):
                    break
                time.sleep(0.05)
            with open(record, "rb") as recorded:
                arguments = recorded.read().split(b"\0")[:-1]
            self.assertEqual(arguments[:2], [b"--app-name=quipcatch", b"--"])
            self.assertRegex(arguments[2], rb"^quipcatch: udp 127\.0\.0\.1:\d+$")
            self.assertEqual(arguments[3], b"$(touch pwned); `id` &lt;b&gt;bold&lt;/b&gt; "
                                           b"&amp; \\x1b[2J\\n")
            self.assertEqual(len(arguments), 4)
            self.assertFalse(os.path.exists("pwned"))

    def test_port_in_use(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
            taken.bind(("127.0.0.1", 0))
            port = taken.getsockname()[1]
            result = subprocess.run(COMMAND + ["-p", str(port), "--seconds", "1"],
                                    capture_output=True, timeout=WAIT_LIMIT)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"quipcatch: cannot listen over udp on 127.0.0.1:%d: " % port,
                      result.stderr)

    def test_bad_options(self):
        for options in (["-p", "0"], ["-p", "x"], ["--count"], ["--frobnicate", "1"]):
            with self.subTest(options=options):
                result = subprocess.run(COMMAND + options, capture_output=True,
                                        timeout=WAIT_LIMIT)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: quipcatch", result.stderr)


if __name__ == "__main__":
    SETUP = read_command_line()
    COMMAND, WINE = SETUP.command, SETUP.wine
    unittest.main(argv=SETUP.unittest_argv, verbosity=2)
