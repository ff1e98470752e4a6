#!/usr/bin/env python3
"""The Pidgin plug-in, quipcast-pidgin.so, as libpurple runs it: loaded by
a libpurple program with no user interface (helpers/purple_host.cc), which
writes what libpurple would show; and with --pidgin, loaded by Pidgin
itself under Xvfb, its popups read back from the real windows (xdotool).
Real sockets on 127.0.0.1, and the project's own quipcast as the sender.
As root, the test runs in a network namespace of its own, with a folder of
X sockets of its own: nothing it sends leaves it, and no other display is
taken for its own.

usage: pidgin_test.py --plugin SO --host PURPLE_HOST --quipcast QUIPCAST
                      [--pidgin PIDGIN --xdotool XDOTOOL --xvfb XVFB]
"""

import argparse
import contextlib
import errno
import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from xml.etree import ElementTree

from listener import WAIT_LIMIT
from pidgin_session import (AccessibilityBus, Dunst, Pidgin, SessionBus, in_namespace_of_its_own,
                            read_lines, start_wine_services, wine_server)
from platforms import Posix, Win32
from runner import run_tests

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = "/plugins/core/quipcast"
GTK_ROOT = "/plugins/gtk/quipcast"  # what only Pidgin's windows use
PLATFORM = Posix()
# The commands that run the host and the sender: under Wine with --wine.
HOST, QUIPCAST = [], []
# What the plug-in says of the datagrams the system dropped, as quipcatch does.
DROPPED = rb"the system dropped (\d+) datagrams? \("
DROPPED_IN_ALL = rb"the system dropped (\d+) datagrams? in all"


def free_port():
    """A loopback port free for both UDP and TCP at the moment of asking, as
    the plug-in takes both (listener.py's is free for TCP alone, and may be
    a datagram socket's of the test's own, a busy port)."""
    for _ in range(100):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.bind(("127.0.0.1", 0))
            port = udp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
                try:
                    tcp.bind(("127.0.0.1", port))
                    return port
                except OSError:
                    continue
    raise AssertionError("no port free for both UDP and TCP")


class Host:
    """purple_host with the plug-in loaded, in a user folder of its own,
    listening on a free port unless preferences say else; `saved` is a
    preferences file (prefs.xml) the user folder holds before the start.
    Unless it `listens`, what it shows as it loads is left to the test."""

    def __init__(self, *options, preferences=None, saved=None, environment=None, listens=True):
        self.folder = tempfile.TemporaryDirectory(prefix="quipcast-purple-")
        if saved is not None:
            with open(os.path.join(self.folder.name, "prefs.xml"), "w") as file:
                file.write(saved)
        settings = {"int port": free_port()}
        settings.update(preferences or {})
        command = [*HOST, OPTIONS.plugin, self.folder.name, *options]
        for kind_and_path, value in settings.items():
            if value is None:
                continue  # as the user folder's file holds it
            kind, path = kind_and_path.split()
            command += ["--" + kind, f"{os.path.join(ROOT, path)}={value}"]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment)
        self.shown, self.said = queue.Queue(), queue.Queue()
        for stream, into in ((self.process.stdout, self.shown), (self.process.stderr, self.said)):
            threading.Thread(target=read_lines, args=(stream, into), daemon=True).start()
        if listens:
            self.assert_next("loaded", loaded=True)
            self.port = self.listening_port()

    def listening_port(self):
        """The port of the next "listening on" line the plug-in says."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            line = self.said.get(timeout=WAIT_LIMIT)
            if line is None:
                raise AssertionError("the host ended before the plug-in listened")
            found = re.search(rb"listening on \S+ port (\d+), udp and tcp", line)
            if found:
                return int(found.group(1))
        raise AssertionError("the plug-in said nothing of listening")

    def said_until(self, pattern):
        """The first line of the plug-in's debug log that matches, as text."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            line = self.said.get(timeout=WAIT_LIMIT)
            if line is None:
                raise AssertionError("the host ended")
            if re.search(pattern, line):
                return line.decode()
        raise AssertionError(f"the plug-in did not say {pattern!r}")

    def next(self, timeout=WAIT_LIMIT):
        line = self.shown.get(timeout=timeout)
        if line is None:
            raise AssertionError("the host ended")
        return json.loads(line)

    def assert_next(self, kind, **fields):
        shown = self.next()
        expected = dict(shown, kind=kind, **fields)
        if shown != expected:
            raise AssertionError(f"{shown} is not {expected}")
        return shown

    def nothing_more(self, seconds=0.5):
        try:
            line = self.shown.get(timeout=seconds)
        except queue.Empty:
            return True
        raise AssertionError(f"shown as well: {line!r}")

    def command(self, line):
        """What was shown while the host carried out the command."""
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        shown = []
        while (next_shown := self.next())["kind"] != "done":
            shown.append(next_shown)
        return shown

    def saved_preferences(self):
        """Ends the host and reads back the preferences libpurple saved:
        {path: (kind, value)}."""
        self.close(cleanup=False)
        saved = {}

        def walk(element, path):
            for child in element.findall("pref"):
                child_path = f"{path}/{child.get('name')}"
                if child.get("type"):
                    saved[child_path] = (child.get("type"), child.get("value"))
                walk(child, child_path)

        walk(ElementTree.parse(os.path.join(self.folder.name, "prefs.xml")).getroot(), "")
        self.folder.cleanup()
        return saved

    def close(self, cleanup=True):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=WAIT_LIMIT)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        if cleanup:
            self.folder.cleanup()


def markup_of(text):
    """The plain text as libpurple's markup: purple_markup_escape_text (&, <,
    > and " as entities, not '), line breaks as <br>."""
    for plain, entity in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;"),
                          ("\n", "<br>")):
        text = text.replace(plain, entity)
    return text


TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d"


def plain_of(markup):
    for plain, entity in (("\n", "<br>"), ('"', "&quot;"), (">", "&gt;"), ("<", "&lt;"),
                          ("&", "&amp;")):
        markup = markup.replace(entity, plain)
    return markup


def received_texts(host):
    """The plug-in's list of received texts, from its action: what it says
    it holds, and [(the line above a text, the text)], the oldest first."""
    listed, = host.command("action Received Texts")
    entries = re.findall(r"<b>(.*?)</b><br>(.*?)<br>(?=<br><b>|$)", listed["text"], re.S)
    return listed["secondary"], [(plain_of(line), plain_of(text)) for line, text in entries]


def send_udp(port, data):
    """The datagram, and the sender's address as the plug-in names it."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.bind(("127.0.0.1", 0))
        sender.sendto(data, ("127.0.0.1", port))
        return "udp 127.0.0.1:%d" % sender.getsockname()[1]


def send_tcp(port, data):
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT_LIMIT) as sender:
        sender.sendall(data)
        return "tcp 127.0.0.1:%d" % sender.getsockname()[1]


def bytes_read(process):
    """What the process has read so far (Linux's count)."""
    with open(f"/proc/{process.pid}/io") as counts:
        return int(re.search(r"^rchar: (\d+)$", counts.read(), re.M).group(1))


class Showing(unittest.TestCase):
    def host(self, *options, preferences=None, saved=None, listens=True):
        host = Host(*options, preferences=preferences, saved=saved, listens=listens)
        self.addCleanup(host.close)
        return host

    def test_each_text_is_shown_as_plain_text(self):
        # 400 bytes at most, the mark among them, which says how much is not shown.
        cut = "x" * 377 + "\u2026 623 more characters"
        lines = "".join("line %02d\n" % n for n in range(80))
        lines_cut = lines[:383] + "\u2026 32 more lines"  # those beginning after the cut
        cases = [
            # name, how it is sent, the bytes, the text shown, preferences
            ("a UDP text", send_udp, b"Build finished", "Build finished", {}),
            ("a TCP text", send_tcp, b"deploy: done", "deploy: done", {}),
            ("markup is text", send_udp, b'<b>bold</b> & <a href="x">', markup_of(
                '<b>bold</b> & <a href="x">'), {}),
            ("invalid UTF-8 escaped", send_udp, b"caf\xe9 \xff\xc3", "caf\\xe9 \\xff\\xc3", {}),
            ("valid UTF-8 as it is", send_tcp, "Grüße ✓".encode(), "Grüße ✓", {}),
            ("controls and bidi controls escaped", send_udp,
             b"\x1b[31mred\x07 \xe2\x80\xaelive\xc2\x85", "\\x1b[31mred\\x07 \\xe2\\x80\\xaelive"
             "\\xc2\\x85", {}),
            ("lines as lines, a tab as spaces", send_tcp, b"one\r\ntwo\tthree\\",
             markup_of("one\ntwo    three\\\\"), {}),
            ("an empty message", send_udp, b"", "", {}),
            ("a long text cut with its mark", send_udp, b"x" * 1000, cut, {}),
            ("a text of many lines cut", send_tcp, lines.encode(), markup_of(lines_cut), {}),
            ("--text latin1", send_udp, b"Gr\xfc\xdfe \x80", "Grüße \\x80",
             {"string text": "latin1"}),
            ("--text ascii", send_tcp, "Grüße".encode(), "Gr\\xc3\\xbc\\xc3\\x9fe",
             {"string text": "ascii"}),
        ]
        for name, send, data, text, preferences in cases:
            with self.subTest(name):
                host = self.host(preferences=preferences)
                heading = send(host.port, data)
                host.assert_next("formatted", title="Quipcast", primary=heading, secondary="",
                                 text=text)
                host.nothing_more(0.1)

    def test_every_text_is_kept_whole_in_the_list(self):
        lines = "".join("line %02d\n" % n for n in range(80))
        long_text = b"y" * 65000
        cases = [
            # name, texts (data, how each is sent), what the list says it
            # holds, the first text it holds (an index into those sent)
            ("a flood", [(b"flood %d" % n, send_udp) for n in range(10)],
             "10 texts kept", 0),
            ("a long text whole", [(lines.encode(), send_tcp)], "1 text kept", 0),
            ("the last 1,000 kept", [(b"text %d" % n, send_udp) for n in range(1003)],
             "1,000 texts kept, 3 older ones let go", 3),
            ("no more than 8 MiB of them", [(long_text, send_udp)] * 130,
             "129 texts kept, 1 older one let go", 1),
        ]
        for name, texts, said, first in cases:
            with self.subTest(name):
                host = self.host()
                headings = []
                for data, send in texts:
                    headings.append(send(host.port, data))
                    host.next()  # shown, and closed at once
                listed_said, listed = received_texts(host)
                self.assertEqual(listed_said, said)
                self.assertEqual(len(listed), len(texts) - first)
                for (line, text), heading, (data, _) in zip(listed, headings[first:],
                                                           texts[first:]):
                    self.assertRegex(line, "^" + TIME + "  " + re.escape(heading) + "$")
                    self.assertEqual(text, data.decode())

    def test_the_list_holds_no_more_memory_than_its_limit(self):
        # Long texts, then short ones that take their places in the list,
        # again and again: the room a long text had is not kept for a short
        # one, which the limit of 8 MiB would not count (it grew by 8 MiB a
        # round).
        host = self.host()

        def resident_mib():
            with open(f"/proc/{host.process.pid}/status") as status:
                return int(re.search(r"^VmRSS:\s+(\d+) kB", status.read(), re.M).group(1)) / 1024

        def one_round(long_byte):
            for data in [long_byte * 65000] * 128 + [b"short %d" % n for n in range(1000)]:
                send_udp(host.port, data)
                host.next()

        one_round(b"a")
        after_one = resident_mib()
        for long_byte in (b"b", b"c", b"d", b"e"):
            one_round(long_byte)
        self.assertLess(resident_mib() - after_one, 4)

    def test_quiet_while_away_or_busy_as_chosen(self):
        cases = [
            # the choice (None: the default), the status, whether texts are
            # kept quietly
            (None, "available", False),
            (None, "away", False),
            (None, "extended_away", False),
            (None, "unavailable", True),  # Do not disturb
            (None, "invisible", False),
            ("popups", "unavailable", False),
            ("quiet", "away", True),
            ("quiet", "extended_away", True),
            ("quiet", "unavailable", True),
            ("quiet", "available", False),
        ]
        for choice, status, quiet in cases:
            with self.subTest(f"{choice} when {status}"):
                host = self.host(preferences={"string while_away": choice} if choice else {})
                host.command("status " + status)
                headings = [send_udp(host.port, b"one"), send_tcp(host.port, b"two")]
                if not quiet:
                    for heading, text in zip(headings, ["one", "two"]):
                        host.assert_next("formatted", primary=heading, text=text)
                    continue
                # Both kept in the list, and nothing else shown.
                deadline = time.monotonic() + WAIT_LIMIT
                while len(received_texts(host)[1]) < 2:
                    self.assertLess(time.monotonic(), deadline, "not both kept")
                    time.sleep(0.05)
                # Back: one notice of them.
                told = host.command("status available")
                self.assertEqual([(shown["primary"], shown["text"]) for shown in told],
                                 [("Quipcast", "2 texts came while you were away")])

    def test_the_projects_own_sender(self):
        host = self.host()
        sent = subprocess.run([*QUIPCAST, "-P", str(host.port), "disk", "81%", "full"],
                              stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
        self.assertEqual(sent.returncode, 0)
        self.assertRegex(host.assert_next("formatted", text="disk 81% full")["primary"],
                         r"^udp 127\.0\.0\.1:\d+$")
        # A relay over TCP: the lines back to back on one connection, one message.
        sent = subprocess.run([*QUIPCAST, "-T", "-P", str(host.port), "-p", "log: "],
                              input=b"one\ntwo\n", timeout=WAIT_LIMIT)
        self.assertEqual(sent.returncode, 0)
        self.assertRegex(host.assert_next("formatted", text="log: onelog: two")["primary"],
                         r"^tcp 127\.0\.0\.1:\d+$")

    def test_a_sender_that_pauses_is_shown_as_it_goes(self):
        host = self.host()
        with socket.create_connection(("127.0.0.1", host.port), timeout=WAIT_LIMIT) as sender:
            heading = "tcp 127.0.0.1:%d" % sender.getsockname()[1]
            sender.sendall(b"first part")
            host.assert_next("formatted", primary=heading + " (continuing)", text="first part")
            sender.sendall(b", the rest")
        host.assert_next("formatted", primary=heading, text=", the rest")

    def test_a_flood_opens_a_few_and_counts_the_rest(self):
        host = self.host("--keep-open")
        for n in range(10):
            send_udp(host.port, b"flood %d" % n)
        for n in range(4):
            host.assert_next("formatted", text="flood %d" % n)
        host.nothing_more()
        told = host.command("close")
        self.assertEqual([(shown["primary"], shown["text"]) for shown in told],
                         [("Quipcast", "6 more messages")])
        # Four open again: what comes now is counted too, and told of once
        # one closes.
        send_udp(host.port, b"after")
        host.nothing_more()
        told = host.command("close")
        self.assertEqual([shown["text"] for shown in told], ["1 more message"])

    def test_a_flood_leaves_the_main_loop_its_other_work(self):
        # GLib runs its work of lower priority (Pidgin's redrawing, its idle
        # work) only while nothing of higher priority is ready: a socket
        # readable at every turn of the loop would keep it from running. Here
        # eight endless TCP streams (one line each, more than the
        # connections' buffers hold) share one CPU with the host, which has
        # fewer turns on it than they have: it never catches up.
        if OPTIONS.wine:
            self.skipTest("under Wine eight relays and the host on one CPU do not fill "
                          "the connections' buffers within the wait")
        cpu = {min(os.sched_getaffinity(0))}
        host = self.host("--keep-open")
        os.sched_setaffinity(host.process.pid, cpu)
        relays = []
        try:
            with open("/dev/zero", "rb") as zeros:
                for _ in range(8):
                    relays.append(subprocess.Popen(
                        [*QUIPCAST, "-T", "-P", str(host.port)], stdin=zeros,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        preexec_fn=lambda: os.sched_setaffinity(0, cpu)))
            deadline = time.monotonic() + WAIT_LIMIT
            while min(bytes_read(relay) for relay in relays) < 16 << 20:
                self.assertLess(time.monotonic(), deadline, "the relays read nothing")
                time.sleep(0.05)
            try:
                host.command("idle")
            except queue.Empty:
                self.fail("the main loop ran nothing of lower priority during the flood")
        finally:
            for relay in relays:
                relay.kill()
                relay.wait()

    def test_a_change_of_how_texts_show_keeps_those_open(self):
        host = self.host("--keep-open")
        for number in range(2):
            send_udp(host.port, b"open %d" % number)
            host.assert_next("formatted", text="open %d" % number)
        # The reading last: its own change is watched, and taken.
        for kind, path, value in [("int", GTK_ROOT + "/seconds", 20),
                                  ("string", GTK_ROOT + "/shown_as", "dialog"),
                                  ("string", ROOT + "/text", "latin1")]:
            with self.subTest(path):
                host.command(f"{kind} {path} {value}")
                self.assertEqual(host.command("open"), [{"kind": "open", "count": 2}])
        send_udp(host.port, b"caf\xe9")
        host.assert_next("formatted", text="café")  # the new reading taken

    def stopped_while(self, host, act):
        """Runs `act` while the host is stopped (busy, as Pidgin may be)."""
        os.kill(host.process.pid, signal.SIGSTOP)
        try:
            return act()
        finally:
            os.kill(host.process.pid, signal.SIGCONT)

    def test_datagrams_the_system_dropped_are_told(self):
        # Those queued before the system dropped any bring no count of the
        # drops: the count is the socket's, asked without waiting for a new
        # datagram, and told in all at the unload.
        if not PLATFORM.counts_dropped_datagrams:
            self.skipTest("Winsock keeps no count of the datagrams it drops")
        sent = 20000

        def flood(host, then=b""):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                for _ in range(sent):
                    sender.sendto(b"x" * 1000, ("127.0.0.1", host.port))
            host.process.stdin.write(then)
            host.process.stdin.flush()

        def told(host, pattern):
            counted = 0
            deadline = time.monotonic() + WAIT_LIMIT
            while time.monotonic() < deadline:
                line = host.said.get(timeout=WAIT_LIMIT)
                self.assertIsNotNone(line, "the host ended")
                found = re.search(pattern, line)
                if found:
                    counted += int(found.group(1))
                    if b"in all" in line or pattern == DROPPED:
                        return counted
            self.fail("no word of the datagrams dropped")

        # Two floods, the second's drops learned within a second of the line
        # of the first's, when no line is due yet: told all the same, with
        # no datagram after them.
        host = self.host()
        for _ in range(2):
            self.stopped_while(host, lambda: flood(host))
            time.sleep(0.2)
        shown = 0
        with contextlib.suppress(queue.Empty):
            while host.next(timeout=1)["kind"] == "formatted":
                shown += 1
        lost = 2 * sent - shown
        self.assertGreater(lost, 0, "the system dropped none")
        told_count = 0
        while told_count < lost:
            told_count += told(host, DROPPED)
        self.assertEqual(told_count, lost)

        host = self.host()
        self.stopped_while(host, lambda: flood(host, b"unload\n"))
        shown = 0
        while (next_shown := host.next())["kind"] != "unloaded":
            shown += next_shown["kind"] == "formatted"
        self.assertEqual(told(host, DROPPED_IN_ALL), sent - shown)

    def test_a_tcp_message_wholly_come_is_shown_at_the_unload(self):
        # A sender that connected, sent and closed while Pidgin was busy.
        host = self.host()

        def send_and_unload():
            heading = send_tcp(host.port, b"sent and closed")
            host.process.stdin.write(b"unload\n")
            host.process.stdin.flush()
            return heading
        heading = self.stopped_while(host, send_and_unload)
        shown = []
        while (next_shown := host.next())["kind"] != "unloaded":
            shown.append(next_shown)
        self.assertIn({"kind": "formatted", "title": "Quipcast", "primary": heading,
                       "secondary": "", "text": "sent and closed"}, shown)

    def test_an_unload_just_after_a_place_changes_leaves_nothing_due(self):
        host = self.host()
        host.command(f"int {ROOT}/port {free_port()}")
        self.assertEqual(host.command("unload"), [{"kind": "unloaded"}])
        time.sleep(1.5)  # past anything that was due
        self.assertEqual(host.command("idle"), [])
        self.assertIsNone(host.process.poll())

    def test_room_made_shows_what_comes_next(self):
        host = self.host("--keep-open")
        for number in range(5):
            send_udp(host.port, b"text %d" % number)
        for number in range(4):
            host.assert_next("formatted", text="text %d" % number)
        self.assertEqual([shown["text"] for shown in host.command("close")], ["1 more message"])
        self.assertEqual(host.command("close"), [])
        # Three open: room for the next text, which is shown, not counted.
        send_udp(host.port, b"the next")
        host.assert_next("formatted", text="the next")

    def test_a_port_change_binds_anew(self):
        host = self.host()
        new_port = free_port()
        host.command(f"int {ROOT}/port {new_port}")
        self.assertEqual(host.listening_port(), new_port)
        heading = send_udp(new_port, b"on the new port")
        host.assert_next("formatted", primary=heading, text="on the new port")
        with self.assertRaises(ConnectionRefusedError):
            send_tcp(host.port, b"old")

    def test_a_place_it_cannot_listen_is_said_with_the_way_out(self):
        invalid = system_text(PLATFORM.invalid_argument)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as busy:
            busy.bind(("127.0.0.1", 0))
            port = busy.getsockname()[1]
            invalid = system_text(PLATFORM.invalid_argument)
            cases = [
                # name, the preference set, what it names, what the user is
                # told, what the debug log says (the system's words)
                ("a busy port", f"int {ROOT}/port {port}", f"127.0.0.1 port {port}",
                 f"Another program listens on port {port}: quipcatch, or Quipcast in another "
                 "Pidgin. Choose another port in Tools, Plugins, Quipcast, Configure Plugin (and "
                 "send there with quipcast -P), or end that program.",
                 f"cannot listen over udp on 127.0.0.1:{port}: "
                 + system_text(PLATFORM.address_in_use)),
                # Numeric only: a name is refused without asking the resolver.
                ("a name for an address", f"string {ROOT}/address localhost",
                 "localhost port {port}", "Give the address as numbers, such as 127.0.0.1 or "
                 "::1: Quipcast looks up no names.", "cannot read the address localhost: " + invalid),
                # A port no socket can name (a preferences file edited by hand)
                # is refused, not bound as the port it wraps around to; 0, a
                # port the system would pick that no sender knows, too.
                ("a port past 65535", f"int {ROOT}/port 65536", "127.0.0.1 port 65536",
                 f"Cannot read the port 65536: {invalid}.", "cannot read the port 65536: " + invalid),
                ("a port below 0", f"int {ROOT}/port -1", "127.0.0.1 port -1",
                 f"Cannot read the port -1: {invalid}.", "cannot read the port -1: " + invalid),
                ("port 0", f"int {ROOT}/port 0", "127.0.0.1 port 0",
                 f"Cannot read the port 0: {invalid}.", "cannot read the port 0: " + invalid),
            ]
            for name, setting, where, told, logged in cases:
                with self.subTest(name):
                    host = self.host()
                    # Taken at once, without a pause for more typing.
                    self.assertEqual(host.command(setting), [{
                        "kind": "message", "title": "Quipcast",
                        "primary": "Quipcast cannot listen on " + where.format(port=host.port),
                        "secondary": told}])
                    self.assertIn(logged, host.said_until(re.escape(logged.encode())))
                    # Still loaded: a place it can listen on is taken at once.
                    new_port = free_port()
                    host.command(f"int {ROOT}/port {new_port}")
                    host.command(f"string {ROOT}/address 127.0.0.1")
                    self.assertEqual(host.listening_port(), new_port)
                    heading = send_udp(new_port, b"still here")
                    host.assert_next("formatted", primary=heading, text="still here")

    def test_a_failure_thrown_with_gccs_runtime_loaded_first(self):
        # GCC's runtime as a library of its own, loaded before the plug-in
        # (as Pidgin for Windows' own DLLs may have): the plug-in's failures
        # are C++ exceptions, which must still be caught where it throws.
        runtime = "libgcc_s_dw2-1.dll" if OPTIONS.wine else "libgcc_s.so.1"
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as busy:
            busy.bind(("127.0.0.1", 0))
            port = busy.getsockname()[1]
            host = self.host("--preload", runtime, preferences={"int port": port},
                             listens=False)
            host.assert_next("message", primary=f"Quipcast cannot listen on 127.0.0.1 port {port}")
            host.assert_next("loaded", loaded=True)
        new_port = free_port()
        host.command(f"int {ROOT}/port {new_port}")
        self.assertEqual(host.listening_port(), new_port)

    def test_a_port_of_another_kind_or_empty_is_refused(self):
        # As a preferences file edited by hand may hold it: libpurple reads
        # each as port 0.
        invalid = system_text(PLATFORM.invalid_argument)
        for name, stored, said in [("a string", "type='string' value='12001'", '"12001"'),
                                   ("empty", "type='int' value=''", "0")]:
            with self.subTest(name):
                saved = ("<?xml version='1.0' encoding='UTF-8' ?><pref version='1' name='/'>"
                         "<pref name='plugins'><pref name='core'><pref name='quipcast'>"
                         f"<pref name='port' {stored}/></pref></pref></pref></pref>")
                host = self.host(preferences={"int port": None}, saved=saved, listens=False)
                host.assert_next("message", title="Quipcast",
                                 primary=f"Quipcast cannot listen on 127.0.0.1 port {said}",
                                 secondary=f"Cannot read the port {said}: {invalid}.")
                host.assert_next("loaded", loaded=True)
                # A port set in Configure Plugin is taken.
                new_port = free_port()
                host.command(f"int {ROOT}/port {new_port}")
                self.assertEqual(host.listening_port(), new_port)

    def test_a_busy_port_is_tried_again_until_it_listens(self):
        busy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(busy.close)
        busy.bind(("127.0.0.1", 0))
        port = busy.getsockname()[1]
        why = (f"cannot listen over udp on 127.0.0.1:{port}: "
               + system_text(PLATFORM.address_in_use))
        host = self.host(preferences={"int port": port}, listens=False)
        host.assert_next("message", primary=f"Quipcast cannot listen on 127.0.0.1 port {port}",
                         secondary=f"Another program listens on port {port}: quipcatch, or "
                         "Quipcast in another Pidgin. Choose another port in Tools, Plugins, "
                         "Quipcast, Configure Plugin (and send there with quipcast -P), or end "
                         "that program.")
        host.assert_next("loaded", loaded=True)
        state = f"Not listening: {why}; trying again every 3 seconds"
        self.assertEqual(host.command("frame")[-2]["label"], state)
        self.assertEqual(host.command("action Listening State"),
                         [{"kind": "message", "title": "Quipcast", "primary": "Quipcast",
                           "secondary": state}])
        host.nothing_more(3.5)  # a retry that fails is quiet
        busy.close()
        self.assertEqual(host.listening_port(), port)
        host.assert_next("message", primary=f"Quipcast listens again on 127.0.0.1 port {port}",
                         secondary=f"listening on 127.0.0.1 port {port}, udp and tcp")
        self.assertEqual(host.command("frame")[-2]["label"],
                         f"Listening on 127.0.0.1 port {port}, udp and tcp")
        heading = send_udp(port, b"heard at last")
        host.assert_next("formatted", primary=heading, text="heard at last")

    def test_the_preferences_dialog(self):
        host = self.host()
        rows = [(row["name"], row["label"], row["bounds"], row["choices"])
                for row in host.command("frame")]
        self.assertEqual(len(rows), 6, rows)
        self.assertEqual(rows[0][:2], (f"{ROOT}/address", "Address:"))
        self.assertEqual(rows[1][::2], (f"{ROOT}/port", "1-65535"))
        # Outside Pidgin, no popups of its own, so neither their kind nor their
        # seconds; the text modes are quipcatch's --text.
        # Windows has its ANSI code page too.
        modes = "ascii|utf-8|latin1|cp1252" + ("|ansi" if OPTIONS.wine else "")
        self.assertEqual(rows[2][::3], (f"{ROOT}/text", modes))
        self.assertEqual(rows[3][:2], (f"{ROOT}/while_away", "While away or busy:"))
        self.assertEqual(rows[3][3].split("|"), [
            "Quiet when busy", "Popups", "Quiet"])
        # Where it listens now.
        self.assertEqual(rows[4][:2], ("", f"Listening on 127.0.0.1 port {host.port}, udp and tcp"))
        # The note last: beyond loopback, whoever reaches the port pops texts up.
        self.assertEqual(rows[5][0], "")
        self.assertRegex(rows[5][1], r"^Beyond loopback .*whoever reaches the port can pop texts up")

    def test_the_entry_in_the_list_of_plug_ins(self):
        info = self.host().command("info")[0]
        self.assertEqual(info["name"], "Quipcast")
        self.assertNotIn("@", info["author"])  # no address that reaches no one
        if OPTIONS.homepage:
            self.assertEqual(info["homepage"], OPTIONS.homepage)
        self.assertRegex(info["homepage"], r"^https?://")
        # In a Pidgin user's words: what it does for them, not the receiver's
        # own terms.
        for said in (info["summary"], info["description"]):
            self.assertNotIn("quipcatch", said.lower())
        self.assertIn("never takes the focus", info["description"])

    def test_settings_of_an_earlier_release_are_moved_once(self):
        # What only Pidgin's windows use moved to /plugins/gtk, as Pidgin
        # keeps its plug-ins' own: a user's choice there is taken once, where
        # it is of the kind the setting is, and the old path goes.
        old = "/plugins/core/quipcast"
        cases = [
            # name, the saved file's quipcast settings, what is kept after
            ("the old values moved", {"core": "<pref name='shown_as' type='string' value='dialog'/>"
                                              "<pref name='seconds' type='int' value='30'/>"},
             {f"{GTK_ROOT}/shown_as": ("string", "dialog"), f"{GTK_ROOT}/seconds": ("int", "30")}),
            ("an old value of another kind left", {"core": "<pref name='seconds' type='string' "
                                                           "value='30'/>"},
             {f"{GTK_ROOT}/shown_as": ("string", "popup"), f"{GTK_ROOT}/seconds": ("int", "6")}),
            ("a value at the new path kept", {
                "core": "<pref name='seconds' type='int' value='30'/>",
                "gtk": "<pref name='seconds' type='int' value='12'/>"},
             {f"{GTK_ROOT}/shown_as": ("string", "popup"), f"{GTK_ROOT}/seconds": ("int", "12")}),
        ]
        for name, settings, kept in cases:
            with self.subTest(name):
                saved = "<?xml version='1.0' encoding='UTF-8' ?><pref version='1' name='/'>" \
                        "<pref name='plugins'>" + "".join(
                            f"<pref name='{folder}'><pref name='quipcast'>{lines}</pref></pref>"
                            for folder, lines in settings.items()) + "</pref></pref>"
                host = self.host(saved=saved)
                preferences = host.saved_preferences()
                self.assertEqual({path: preferences.get(path) for path in kept}, kept)
                self.assertNotIn(f"{old}/shown_as", preferences)
                self.assertNotIn(f"{old}/seconds", preferences)
                self.assertEqual(preferences[f"{ROOT}/text"], ("string", "utf-8"))

    def test_unloading_closes_the_sockets_and_loading_listens_again(self):
        host = self.host("--keep-open")
        send_udp(host.port, b"open while unloaded")
        host.assert_next("formatted", text="open while unloaded")
        with socket.create_connection(("127.0.0.1", host.port), timeout=WAIT_LIMIT) as sender:
            sender.sendall(b"half a message")
            heading = "tcp 127.0.0.1:%d" % sender.getsockname()[1]
            # What has come is shown first, as quipcatch's stop shows it.
            self.assertEqual(host.command("unload"), [
                {"kind": "formatted", "title": "Quipcast", "primary": heading + " (stopped)",
                 "secondary": "", "text": "half a message"}, {"kind": "unloaded"}])
            for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
                with socket.socket(socket.AF_INET, kind) as taker:
                    # The connection closed by the plug-in waits a while
                    # (TIME_WAIT); only a listener would keep this out.
                    taker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    bind_once_wine_lets_go(taker, ("127.0.0.1", host.port))
            try:  # closed: reset where its bytes were not read yet
                self.assertEqual(sender.recv(100), b"")
            except ConnectionResetError:
                pass
        self.assertEqual(host.command("load"), [{"kind": "loaded", "loaded": True}])
        heading = send_udp(host.listening_port(), b"loaded again")
        host.assert_next("formatted", primary=heading, text="loaded again")

    def test_loaded_again_at_once_it_listens_on_its_port(self):
        # Unloading closes a connection before its sender does, and the
        # system holds it a minute (TIME_WAIT): loaded again, it listens.
        # Under Wine the port keeps Linux's rule, which the Windows plug-in
        # leaves as it is: Windows binds a listener past closed connections
        # by itself (and its SO_REUSEADDR would let another take a live port).
        if OPTIONS.wine:
            self.skipTest("Windows' own rule for closed connections")
        port = free_port()
        host = self.host("--keep-open", preferences={"int port": port})
        with socket.create_connection(("127.0.0.1", port), timeout=WAIT_LIMIT) as sender:
            sender.sendall(b"read before the unload")
            host.assert_next("formatted", text="read before the unload")
            self.assertEqual(host.command("unload"), [{"kind": "unloaded"}])
        self.assertEqual(host.command("load"), [{"kind": "loaded", "loaded": True}])
        self.assertEqual(host.listening_port(), port)


def bind_once_wine_lets_go(taker, address):
    """Binds `taker` to `address`. Under Wine a socket closed while another
    thread is in select() on it keeps its port a moment longer (3 closes in
    1,000 in a program of that shape, none without the selecting thread),
    and libpurple's Windows socket channel selects on each watched socket
    in a thread of its own, which removing the watch only wakes: there a
    port still taken is tried again, for a second at most."""
    deadline = time.monotonic() + (1 if OPTIONS.wine else 0)
    while True:
        try:
            taker.bind(address)
            return
        except OSError as failure:
            if failure.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(0.01)


def system_text(number):
    """The platform's text for the number, as a failure line ends it."""
    return PLATFORM.text(number).decode().rstrip()


class NotificationServer:
    """helpers/notification_server.cc on `bus`: what it was asked, as JSON."""

    def __init__(self, bus, *options):
        self.process = subprocess.Popen([OPTIONS.notification_server, *options],
                                        env=bus.environment, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.asked = queue.Queue()
        threading.Thread(target=read_lines, args=(self.process.stdout, self.asked),
                         daemon=True).start()
        self.assert_next("owned")

    def next(self, timeout=WAIT_LIMIT):
        line = self.asked.get(timeout=timeout)
        if line is None:
            raise AssertionError("the notification server ended")
        return json.loads(line)

    def assert_next(self, kind, **fields):
        asked = self.next()
        expected = dict(asked, kind=kind, **fields)
        if asked != expected:
            raise AssertionError(f"{asked} is not {expected}")
        return asked

    def nothing_more(self, seconds=0.5):
        try:
            line = self.asked.get(timeout=seconds)
        except queue.Empty:
            return
        raise AssertionError(f"asked as well: {line!r}")

    def close(self, notification):
        """Closes one as a click would."""
        self.process.stdin.write(b"close %s\n" % notification["id"].encode())
        self.process.stdin.flush()
        self.assert_next("closed", id=notification["id"])
        self.assert_next("done")

    def end(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=WAIT_LIMIT)
        self.process.stdout.close()


class AtspiReader:
    """helpers/atspi_reader.py on `bus`: what a screen reader reads."""

    def __init__(self, bus):
        self.process = subprocess.Popen([OPTIONS.atspi_python,
                                         os.path.join(HERE, "helpers", "atspi_reader.py")],
                                        env=bus.environment, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.read = queue.Queue()
        threading.Thread(target=read_lines, args=(self.process.stdout, self.read),
                         daemon=True).start()
        ready = self.next()
        if ready != {"kind": "ready"}:
            raise AssertionError(f"the reader said {ready}")

    def next(self):
        line = self.read.get(timeout=WAIT_LIMIT)
        if line is None:
            raise AssertionError("the reader ended")
        return json.loads(line)

    def layout(self, title):
        self.process.stdin.write(b"layout " + title.encode() + b"\n")
        self.process.stdin.flush()
        while (read := self.next())["kind"] != "layout":
            pass
        return read

    def steady_layout(self, title):
        """The layout once the window has one, the same twice running."""
        deadline, last = time.monotonic() + WAIT_LIMIT, None
        while time.monotonic() < deadline:
            read = self.layout(title)
            if read["window"] is not None and read == last:
                return read
            last = read
            time.sleep(0.1)
        raise AssertionError(f"no steady layout of {title!r}: {last}")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=WAIT_LIMIT)
        self.process.stdout.close()


class DesktopNotifications(unittest.TestCase):
    """Shown as the desktop's notifications, on a session bus of the test's
    own with a notification server of its own."""

    def setUp(self):
        if not OPTIONS.notification_server:
            self.skipTest("no --notification-server given")
        self.bus = SessionBus(OPTIONS.dbus_daemon)
        self.addCleanup(self.bus.close)

    def server(self, *options):
        server = NotificationServer(self.bus, *options)
        self.addCleanup(server.end)
        return server

    def host(self, *options):
        host = Host(*options, preferences={f"string {GTK_ROOT}/shown_as": "desktop"},
                    environment=self.bus.environment)
        self.addCleanup(host.close)
        return host

    def test_each_text_is_a_notification_escaped_for_its_markup(self):
        text = "<b>bold</b> & <a href='http://example.org/'>\"link\"</a>\nline two"
        as_markup = lambda body: "".join(ElementTree.fromstring(f"<m>{body}</m>").itertext())
        for name, options, read in [("a server that reads markup", [], as_markup),
                                    ("a server that reads none", ["--no-markup"], str)]:
            with self.subTest(name):
                server = self.server(*options)
                host = self.host()
                heading = send_udp(host.port, text.encode())
                asked = server.assert_next("notify", summary=heading)
                # What the server reads is the text, nothing of it markup.
                self.assertEqual(read(asked["body"]), text)
                self.assertEqual((asked["app"], asked["icon"], asked["timeout"],
                                  asked["category"]), ("Quipcast", "pidgin", "6000", "im.received"))
                host.nothing_more(0.1)  # libpurple's own shows nothing
                host.close()
                server.nothing_more(0.1)  # and an unload leaves it to the desktop
                server.end()

    def test_four_open_at_most_and_the_rest_counted(self):
        server = self.server()
        host = self.host()
        for n in range(10):
            send_udp(host.port, b"flood %d" % n)
        shown = [server.assert_next("notify", body="flood %d" % n) for n in range(4)]
        server.nothing_more()
        server.close(shown[0])
        told = server.assert_next("notify", summary="Quipcast", body="6 more messages")
        send_udp(host.port, b"after")
        server.nothing_more()
        server.close(told)
        server.assert_next("notify", summary="Quipcast", body="1 more message")

    def test_a_change_of_the_seconds_is_taken_by_the_next(self):
        server = self.server()
        host = self.host()
        send_udp(host.port, b"first")
        self.assertEqual(server.assert_next("notify", body="first")["timeout"], "6000")
        host.command(f"int {GTK_ROOT}/seconds 30")
        send_udp(host.port, b"second")
        self.assertEqual(server.assert_next("notify", body="second")["timeout"], "30000")

    def test_a_server_missing_or_gone(self):
        host = self.host()
        # None on the bus: said once, however many texts fail.
        send_udp(host.port, b"first")
        told = host.assert_next("message", title="Quipcast",
                                primary="Quipcast cannot show desktop notifications")
        self.assertIn("org.freedesktop.Notifications", told["secondary"])
        send_udp(host.port, b"second")
        host.nothing_more()
        # One starts: the next text is its.
        server = self.server()
        send_udp(host.port, b"third")
        shown = [server.assert_next("notify", body="third")]
        shown += [server.assert_next("notify", body=text) for text in ("4", "5", "6")
                  if send_udp(host.port, text.encode())]
        # It ends with four open and another starts: they went with it.
        server.end()
        server = self.server()
        send_udp(host.port, b"to the new one")
        server.assert_next("notify", body="to the new one")


class InPidgin(unittest.TestCase):
    def setUp(self):
        if not OPTIONS.pidgin:
            self.skipTest("no --pidgin given")

    def test_popups_in_the_real_window_stack_and_close_at_a_click(self):
        folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-")
        self.addCleanup(folder.cleanup)
        # Preferences a hand may have left odd are read as their defaults: a
        # kind of popup with no value (popups), the text's reading an int
        # (utf-8).
        pidgin = Pidgin(folder.name, free_port(), OPTIONS.plugin, OPTIONS.pidgin, OPTIONS.xvfb,
                        OPTIONS.xdotool, "<pref name='text' type='int' value='1'/>",
                        gtk_preferences="<pref name='shown_as' type='string'/>")
        self.addCleanup(pidgin.close)
        port = pidgin.wait_until_up()
        # The enabled account keeps Pidgin from asking for one.
        self.assertEqual(pidgin.windows_named("^Accounts$"), [])
        sent = subprocess.run([*QUIPCAST, "-P", port, "Build finished ✓\n\ttests: 412"],
                              stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
        self.assertEqual(sent.returncode, 0)
        (first, (name, x, y, width, height)), = pidgin.wait_for_popups(1).items()
        # The window's name is its heading and its text as shown: plain
        # text, lines as lines, a tab as spaces.
        self.assertRegex(name, r"^udp 127\.0\.0\.1:\d+\nBuild finished ✓\n    tests: 412$")
        # At the bottom right of the screen (no panels under Xvfb), a gap away,
        # as wide as quipcatch's notices at 96 DPI.
        self.assertEqual((1024 - (x + width), 768 - (y + height), width), (8, 8, 360))
        sent = subprocess.run([*QUIPCAST, "-T", "-P", port, "<b>deploy</b> &amp;"],
                              stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
        self.assertEqual(sent.returncode, 0)
        shown = pidgin.wait_for_popups(2)
        second = next(window for window in shown if window != first)
        self.assertRegex(shown[second][0], r"^tcp 127\.0\.0\.1:\d+\n<b>deploy</b> &amp;$")
        self.assertEqual(shown[second][2] + shown[second][4], y - 8)  # stacked above it
        # A click closes the first (and opens the received texts at it); the
        # second closes the stack up.
        pidgin.click(first)
        shown = pidgin.wait_for_popups(1)
        self.assertEqual(list(shown), [second])
        self.assertEqual(shown[second][2] + shown[second][4], 768 - 8)
        self.assertIsNone(pidgin.process.poll())

    def test_popups_stack_from_the_corner_chosen(self):
        # Under Xvfb (1024x768, no panels) the work area is the screen; the
        # bottom right corner is the case above.
        for corner in ("bottom-left", "top-right", "top-left"):
            with self.subTest(corner):
                folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-")
                self.addCleanup(folder.cleanup)
                pidgin = Pidgin(folder.name, free_port(), OPTIONS.plugin, OPTIONS.pidgin,
                                OPTIONS.xvfb, OPTIONS.xdotool, gtk_preferences=(
                                    f"\n  <pref name='corner' type='string' value='{corner}'/>"))
                self.addCleanup(pidgin.close)
                port = int(pidgin.wait_until_up())
                first = send_udp(port, b"first")
                (_, x, y, width, height), = pidgin.wait_for_popups(1).values()
                send_udp(port, b"second")
                (_, _, y2, _, height2), = [place for place in pidgin.wait_for_popups(2).values()
                                           if place[0] != first + "\nfirst"]
                vertical, horizontal = corner.split("-")
                # A gap of 8 from the corner's two edges, the newer one a gap
                # away from the older, further from the corner.
                self.assertEqual(x if horizontal == "left" else 1024 - (x + width), 8)
                if vertical == "top":
                    self.assertEqual((y, y2), (8, y + height + 8))
                else:
                    self.assertEqual((768 - (y + height), y2 + height2), (8, y - 8))
                pidgin.close()

    def test_a_click_opens_the_received_texts_at_its_text(self):
        folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-")
        self.addCleanup(folder.cleanup)
        pidgin = Pidgin(folder.name, free_port(), OPTIONS.plugin, OPTIONS.pidgin, OPTIONS.xvfb,
                        OPTIONS.xdotool,
                        gtk_preferences="\n  <pref name='seconds' type='int' value='120'/>")
        self.addCleanup(pidgin.close)
        port = int(pidgin.wait_until_up())

        def chosen_text(window):
            """The text the window shows, as the keyboard selects it all."""
            self.assertEqual(pidgin.xdotool("getwindowfocus").stdout.split(), [window])
            pidgin.xdotool("key", "--clearmodifiers", "ctrl+a")
            return pidgin.primary_selection()

        # A text of 80 lines: its popup says how much it cuts, the window
        # holds it whole, as plain text that can be selected.
        lines = "".join("line %02d <b>\n" % n for n in range(80))
        heading = send_tcp(port, lines.encode())
        (popup, (name, *_)), = pidgin.wait_for_popups(1).items()
        self.assertRegex(name, r"(?s)^tcp 127\.0\.0\.1:\d+\nline 00 <b>\n.*\u2026 \d\d more lines$")
        pidgin.click(popup)
        window = pidgin.wait_for_window("^Quipcast: Received Texts$")
        self.assertEqual(pidgin.wait_for_popups(0), {})
        self.assertRegex(chosen_text(window), "^" + TIME + "  " + re.escape(heading) + "\n"
                         + re.escape(lines) + "$")
        # A flood: popups as far as the screen has room, the rest counted; a
        # click on the oldest opens the window at it, and makes room for "N
        # more messages", which opens it at the first of those.
        headings = [send_udp(port, b"flood %d" % n) for n in range(30)]
        shown = pidgin.wait_for_steady_popups()
        self.assertEqual(sorted(name for name, *_ in shown.values()),
                         sorted(f"{heading}\nflood {n}" for n, heading in
                                enumerate(headings[:len(shown)])))
        oldest = max(shown, key=lambda popup: shown[popup][2])  # the lowest
        pidgin.click(oldest)
        self.assertRegex(chosen_text(window), "^" + TIME + "  " + re.escape(headings[0])
                         + "\nflood 0$")
        counted = len(headings) - len(shown)
        pidgin.click(pidgin.wait_for_window(f"^Quipcast\n{counted} more messages$"))
        self.assertRegex(chosen_text(window), "^" + TIME + "  "
                         + re.escape(headings[len(shown)]) + f"\nflood {len(shown)}$")
        self.assertEqual(pidgin.windows_named("^Quipcast: Received Texts$"), [window])
        # Tools > Quipcast > Received Texts (the last of the Tools menu)
        # brings it up at the newest.
        newest = send_udp(port, b"the newest")
        pidgin.wait_for_window("^" + re.escape(newest) + "\n")
        buddy_list, = pidgin.windows_named("^Buddy List$")
        pidgin.xdotool("windowfocus", "--sync", buddy_list)
        for key in ("alt+t", "Up", "Right", "Return"):
            pidgin.xdotool("key", key)
        deadline = time.monotonic() + WAIT_LIMIT
        while pidgin.xdotool("getwindowfocus").stdout.split() != [window]:
            self.assertLess(time.monotonic(), deadline, "the window did not come up")
            time.sleep(0.05)
        self.assertRegex(chosen_text(window), "^" + TIME + "  " + re.escape(newest)
                         + "\nthe newest$")

    def test_desktop_notifications_by_a_real_server(self):
        if not OPTIONS.dunst:
            self.skipTest("no --dunst given")
        bus = SessionBus(OPTIONS.dbus_daemon)
        self.addCleanup(bus.close)
        folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-")
        self.addCleanup(folder.cleanup)
        on_bus = {"DBUS_SESSION_BUS_ADDRESS": bus.environment["DBUS_SESSION_BUS_ADDRESS"]}
        pidgin = Pidgin(folder.name, free_port(), OPTIONS.plugin, OPTIONS.pidgin, OPTIONS.xvfb,
                        OPTIONS.xdotool, gtk_preferences=DESKTOP, environment=on_bus)
        self.addCleanup(pidgin.close)
        port = pidgin.wait_until_up()
        dunst = Dunst(OPTIONS.dunst, pidgin.environment)
        self.addCleanup(dunst.close)
        text = "Build <b>finished</b> & \"ok\"\n\ttests: 412"
        sent = subprocess.run([*QUIPCAST, "-P", port, text], stdin=subprocess.DEVNULL,
                              timeout=WAIT_LIMIT)
        self.assertEqual(sent.returncode, 0)
        dunst.wait_until_displayed(1)
        self.assertNotEqual(pidgin.xdotool("search", "--onlyvisible", "--class", "Dunst").stdout,
                            b"")
        self.assertEqual(pidgin.popups(), {})  # none of Pidgin's own
        (shown,) = dunst.closed()
        self.assertEqual(shown["appname"], "Quipcast")
        self.assertRegex(shown["summary"], r"^udp 127\.0\.0\.1:\d+$")
        # dunst reads the body as markup: what it reads is the text as the
        # popups show it, plain, a tab as spaces.
        read = "".join(ElementTree.fromstring(f"<m>{shown['body']}</m>").itertext())
        self.assertEqual(read, text.replace("\t", "    "))

    def pidgin_read_by_a_screen_reader(self, screen="1024x768", language=None):
        """Pidgin, its accessibility on as a screen reader's user has it, and
        a reader of the test's own (AtspiReader), on a session bus of their
        own with its accessibility bus."""
        if not OPTIONS.atspi_python:
            self.skipTest("no --atspi-python given")
        bus = SessionBus(OPTIONS.dbus_daemon)
        self.addCleanup(bus.close)
        self.addCleanup(AccessibilityBus(bus, OPTIONS.atspi_bus_launcher).close)
        reader = AtspiReader(bus)
        self.addCleanup(reader.close)
        folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-")
        self.addCleanup(folder.cleanup)
        pidgin = Pidgin(folder.name, free_port(), OPTIONS.plugin, OPTIONS.pidgin, OPTIONS.xvfb,
                        OPTIONS.xdotool, screen=screen, environment={
                            "DBUS_SESSION_BUS_ADDRESS": bus.environment["DBUS_SESSION_BUS_ADDRESS"],
                            "GTK_MODULES": "gail:atk-bridge", "NO_AT_BRIDGE": "0",
                            **({"LANGUAGE": language, "LANG": "C.UTF-8", "LC_ALL": ""}
                               if language else {})})
        self.addCleanup(pidgin.close)
        return pidgin, reader

    def test_each_popup_is_a_notification_that_screen_readers_read(self):
        pidgin, reader = self.pidgin_read_by_a_screen_reader()
        port = pidgin.wait_until_up()
        sent = subprocess.run([*QUIPCAST, "-P", port, "Build <b>finished</b> ✓\n\ttests"],
                              stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
        self.assertEqual(sent.returncode, 0)
        (name, *_), = pidgin.wait_for_popups(1).values()
        heading, text = name.split("\n", 1)
        self.assertEqual(text, "Build <b>finished</b> ✓\n    tests")
        # Announced as it shows, a notification of Pidgin's, its text read.
        self.assertEqual(reader.next(), {"kind": "shown", "application": "Pidgin", "name": name,
                                         "texts": [heading, text]})

    def test_popups_fit_the_screen_and_stay_a_second_at_least(self):
        # More texts than a 768-pixel screen has room for: those without room
        # are counted, none is put above the top.
        folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-")
        self.addCleanup(folder.cleanup)
        pidgin = Pidgin(folder.name, free_port(), OPTIONS.plugin, OPTIONS.pidgin, OPTIONS.xvfb,
                        OPTIONS.xdotool, gtk_preferences="<pref name='seconds' type='int' "
                        "value='60'/>")
        self.addCleanup(pidgin.close)
        port = pidgin.wait_until_up()
        for number in range(20):
            subprocess.run([OPTIONS.quipcast, "-P", port, f"text {number}"],
                           stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT, check=True)
        shown = pidgin.wait_for_steady_popups()
        self.assertLess(len(shown), 20)
        for name, x, y, width, height in shown.values():
            self.assertGreaterEqual(y, 0, name)
        pidgin.close()
        # A popup's seconds are at least one: a hand-edited -1 is not for ever.
        os.mkdir(os.path.join(folder.name, "again"))
        pidgin = Pidgin(os.path.join(folder.name, "again"), free_port(), OPTIONS.plugin,
                        OPTIONS.pidgin, OPTIONS.xvfb, OPTIONS.xdotool,
                        gtk_preferences="<pref name='seconds' type='int' value='-1'/>")
        self.addCleanup(pidgin.close)
        port = pidgin.wait_until_up()
        subprocess.run([OPTIONS.quipcast, "-P", port, "gone in a second"],
                       stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT, check=True)
        pidgin.wait_for_popups(1)
        pidgin.wait_for_popups(0)

    def pidgin_with_probe(self, gtk_preferences=""):
        """Pidgin with the tests' probe and window manager; Pidgin's browser
        a program that writes where it was sent."""
        folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-")
        self.addCleanup(folder.cleanup)
        pidgin = Pidgin(folder.name, free_port(), OPTIONS.plugin, OPTIONS.pidgin, OPTIONS.xvfb,
                        OPTIONS.xdotool, gtk_preferences=gtk_preferences, probe=OPTIONS.probe,
                        window_manager=OPTIONS.window_manager)
        self.addCleanup(pidgin.close)
        self.opened = os.path.join(folder.name, "purple", "opened")
        browser = os.path.join(folder.name, "purple", "BROWSER")
        with open(browser, "w") as script:
            script.write(f'#!/bin/sh\necho "$@" >> {self.opened}\n')
        os.chmod(browser, 0o755)
        return pidgin

    def test_no_text_takes_the_focus_nor_shows_a_link(self):
        # In every way of showing: three texts come while the user types in a
        # conversation; every key typed reaches the conversation, and no text
        # closes unread (Pidgin's own dialog took the focus, and the space bar
        # pressed its Close button). An address in a text is never a link,
        # nor is markup in it read as markup.
        typed = "the quick brown fox jumps over a lazy do"
        self.assertEqual(len(typed), 40)
        text = ("http://example.invalid/a file:///etc/hostname mailto:someone@example.invalid "
                "<a href='http://example.invalid/b'>b</a> &amp;")
        for mode in ("dialog", "popup"):
            with self.subTest(mode):
                pidgin = self.pidgin_with_probe(
                    f"<pref name='shown_as' type='string' value='{mode}'/>")
                port = pidgin.wait_until_up()
                self.assertEqual(pidgin.probe("conversation"), {"kind": "conversation"})
                deadline = time.monotonic() + WAIT_LIMIT
                while not pidgin.windows_named("^friend$"):
                    self.assertLess(time.monotonic(), deadline, "no conversation window")
                    time.sleep(0.05)
                conversation = pidgin.windows_named("^friend$")[0]
                # The user's click on it, which the window manager would make a focus.
                pidgin.xdotool("windowfocus", "--sync", conversation)
                self.assertEqual(pidgin.xdotool("getwindowfocus").stdout.split(), [conversation])
                for number in range(3):
                    sent = subprocess.run([*QUIPCAST, "-P", port, f"{text} {number}"],
                                          stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                    self.assertEqual(sent.returncode, 0)
                    if mode == "dialog":
                        self.wait_for_dialogs(pidgin, number + 1)
                    else:
                        pidgin.wait_for_popups(number + 1)
                    pidgin.xdotool("type", "--delay", "10", typed[number * 13:number * 13 + 13])
                pidgin.xdotool("type", "--delay", "10", typed[39:])
                deadline = time.monotonic() + WAIT_LIMIT
                while (report := pidgin.probe("report"))["entry"] != typed:
                    if time.monotonic() > deadline:
                        break
                    time.sleep(0.1)
                self.assertEqual(report["entry"], typed)
                if mode == "popup":
                    self.assertEqual(len(pidgin.popups()), 3)
                    continue
                self.assertEqual(len(report["dialogs"]), 3, report)
                for dialog in report["dialogs"]:
                    self.assertIn(text, "".join(part.get("label", part.get("text", ""))
                                                for part in dialog))
                    for part in dialog:
                        self.assertEqual(part.get("links", 0), 0, part)
                        self.assertNotIn("<a", part["as_set"] if part.get("markup") else "")
                # A click where the text's first address is opens nothing.
                window = pidgin.windows_named("^Quipcast$")[0]
                shows = next(part for part in report["dialogs"][0]
                             if "http" in part.get("label", part.get("text", "")))
                pidgin.xdotool("mousemove", "--window", window, str(shows["x"] + 12),
                               str(shows["y"] + 6), "click", "1")
                time.sleep(1)
                self.assertFalse(os.path.exists(self.opened), "a click opened an address")
                # Taking no focus, it still closes at a click on Close.
                close = next(part for part in report["dialogs"][0]
                             if part.get("label") == "Close")
                pidgin.xdotool("mousemove", "--window", window, str(close["x"] + 10),
                               str(close["y"] + 8), "click", "1")
                self.wait_for_dialogs(pidgin, 2)

    def wait_for_dialogs(self, pidgin, count):
        deadline = time.monotonic() + WAIT_LIMIT
        while len(pidgin.windows_named("^Quipcast$")) != count:
            self.assertLess(time.monotonic(), deadline, f"not {count} dialogs")
            time.sleep(0.05)

    def test_the_configure_frame_as_pidgin_lays_out_its_own(self):
        pidgin, reader = self.pidgin_read_by_a_screen_reader("800x600")
        pidgin.wait_until_up()
        pidgin.open_configure_frame()
        layout = reader.steady_layout("Quipcast")
        inside = lambda inner, outer: (outer[0] <= inner[0] and outer[1] <= inner[1]
                                       and inner[0] + inner[2] <= outer[0] + outer[2]
                                       and inner[1] + inner[3] <= outer[1] + outer[3])
        self.assertTrue(inside(layout["window"], [0, 0, 800, 600]), layout["window"])
        # Every part within what the scrolled area shows as it opens.
        (shown_area,) = [part["extents"] for part in layout["parts"] if part["role"] == "viewport"]
        parts = [part for part in layout["parts"] if part["role"] in CONTROLS
                 or part["role"] == "label" and part["name"].strip()]  # not the indents
        for part in parts:
            self.assertTrue(inside(part["extents"], shown_area), part)
        # Bold headings; each row a label ending in ":" and its control on
        # its line, reached by the label's mnemonic (the control's key, as a
        # screen reader reads it); the note last.
        self.assertEqual([part["name"] for part in parts if part["bold"]], ["Listening", "Showing"])
        labels = [part for part in parts if part["role"] == "label" and not part["bold"]]
        # Under Listening, where it listens now.
        (state,) = [label for label in labels if label["name"].startswith("Listening on ")]
        labels.remove(state)
        *rows, note = labels
        self.assertEqual([row["name"] for row in rows], [name for name, _ in FRAME_ROWS])
        self.assertRegex(note["name"], "^Beyond loopback .*whoever reaches the port")
        controls = [part for part in parts if part["role"] in CONTROLS]
        self.assertLess(max(part["extents"][1] for part in controls), note["extents"][1])
        for row, (name, key) in zip(rows, FRAME_ROWS):
            top, height = row["extents"][1], row["extents"][3]
            (control,) = [part for part in controls
                          if top <= part["extents"][1] + part["extents"][3] // 2 < top + height]
            self.assertIn("<Alt>" + key, control["keys"], name)
        # The address is taken on Enter, or once the field is left; never
        # half typed, however long the user pauses.
        said = []
        pidgin.xdotool("key", "alt+a", "ctrl+a")
        pidgin.xdotool("type", "127.0.")
        deadline = time.monotonic() + 1.5
        while (left := deadline - time.monotonic()) > 0:
            with contextlib.suppress(queue.Empty):
                said.append(pidgin.said.get(timeout=left))
        self.assertEqual([line for line in said if b"quipcast:" in line], [])
        pidgin.xdotool("type", "0.2")
        pidgin.xdotool("key", "Return")
        pidgin.wait_for(rb"quipcast: listening on 127\.0\.0\.2 port")
        pidgin.xdotool("key", "ctrl+a")
        pidgin.xdotool("type", "127.0.0.3")
        pidgin.xdotool("key", "Tab")
        pidgin.wait_for(rb"quipcast: listening on 127\.0\.0\.3 port")

    def test_in_german_the_plugins_list_and_the_frame_are_german(self):
        pidgin, reader = self.pidgin_read_by_a_screen_reader("800x600", language="de")
        pidgin.wait_until_up()
        pidgin.open_configure_frame()
        # The Plugins list's entry: the name (a name, the same in German)
        # and its summary.
        names = [part["name"] for part in reader.steady_layout("Erweiterungen")["parts"]]
        self.assertTrue(any(name.startswith("Quipcast") and
                            "Zeigt die Texte, die Ihre Skripte und Rechner senden, als Popups"
                            in name for name in names), names)
        layout = reader.steady_layout("Quipcast")
        labels = [part for part in layout["parts"] if part["role"] == "label"
                  and part["name"].strip()]
        self.assertEqual([part["name"] for part in labels if part["bold"]],
                         ["Empfang", "Anzeige"])
        rows = [part for part in labels if part["name"].endswith(":")]
        self.assertEqual([row["name"] for row in rows], [name for name, _ in GERMAN_FRAME_ROWS])
        controls = [part for part in layout["parts"] if part["role"] in CONTROLS]
        for row, (name, key) in zip(rows, GERMAN_FRAME_ROWS):
            top, height = row["extents"][1], row["extents"][3]
            (control,) = [part for part in controls
                          if top <= part["extents"][1] + part["extents"][3] // 2 < top + height]
            self.assertIn("<Alt>" + key, control["keys"], name)
        self.assertRegex(labels[-1]["name"], "^Jenseits von Loopback ")


# The roles of the Configure frame's controls, as AT-SPI names them, and its
# rows: each label and its mnemonic.
CONTROLS = ("text", "spin button", "combo box")
FRAME_ROWS = [("Address:", "a"), ("Port:", "p"), ("Show texts as:", "s"),
              ("Seconds shown:", "e"), ("Corner:", "c"), ("Text encoding:", "t"),
              ("While away or busy:", "w")]
GERMAN_FRAME_ROWS = [("Adresse:", "a"), ("Port:", "p"), ("Texte zeigen als:", "z"),
                     ("Sekunden sichtbar:", "s"), ("Ecke:", "e"), ("Textkodierung:", "t"),
                     ("Bei Abwesenheit:", "b")]

# Pidgin's lines of /plugins/gtk/quipcast for the desktop's notifications.
DESKTOP = "\n   <pref name='shown_as' type='string' value='desktop'/>"

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--quipcast", required=True)
    parser.add_argument("--pidgin")
    parser.add_argument("--xdotool", default="xdotool")
    parser.add_argument("--xvfb", default="Xvfb")
    parser.add_argument("--notification-server")
    parser.add_argument("--dbus-daemon", default="dbus-daemon")
    parser.add_argument("--dunst")
    parser.add_argument("--atspi-python", help="a Python with pyatspi")
    parser.add_argument("--atspi-bus-launcher", default="/usr/libexec/at-spi-bus-launcher")
    parser.add_argument("--homepage", help="the home page the plug-in was configured with")
    parser.add_argument("--probe")
    parser.add_argument("--window-manager")
    parser.add_argument("--wine", help="runs the Windows host and sender under it")
    parser.add_argument("--platform-probe", help="the Windows platform's probe, for its texts")
    OPTIONS, rest = parser.parse_known_args()
    HOST, QUIPCAST = [OPTIONS.host], [OPTIONS.quipcast]
    in_namespace_of_its_own()
    if OPTIONS.wine:
        HOST.insert(0, OPTIONS.wine)
        QUIPCAST.insert(0, OPTIONS.wine)
        PLATFORM = Win32(OPTIONS.wine, OPTIONS.platform_probe)
        with wine_server():
            start_wine_services(OPTIONS.wine)
            run_tests([sys.argv[0]] + rest)
    else:
        run_tests([sys.argv[0]] + rest)
