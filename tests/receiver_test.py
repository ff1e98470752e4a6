#!/usr/bin/env python3
"""Tests of quipcatch as a user runs it, with real senders on 127.0.0.1:
the native binary, or quipcatch.exe under Wine.

usage: receiver_test.py QUIPCATCH [--wine WINE] [--valgrind VALGRIND]
                        [--box-reader BOX_READER_EXE --console-reader CONSOLE_READER_EXE
                         --display-file FILE]

Under Wine with a box reader and a display, quipcatch.exe's notification
windows are read back from the window system too, and with a console
reader, what it shows in a console from the console's buffer.
"""

import base64
import datetime
import errno
import fcntl
import itertools
import json
import os
import re
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import queue
import tempfile
import threading
import time
import unicodedata
import unittest

import listener
from listener import WAIT_LIMIT, free_port
from runner import run_tests
from platforms import cpu_seconds, read_command_line, read_to_end

TIME = rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d"
ENTRY = re.compile(rb"^" + TIME + rb" (udp|tcp) (\S+) "
                   rb"(\d+) bytes(?: \(cut to (\d+)\))?(?: \((idle|reset|stopped|continuing)\))?: "
                   rb"(.*)$")


def escaped(data):
    """What quipcatch must show for these bytes, written out independently."""
    named = {0x5c: b"\\\\", 0x09: b"\\t", 0x0d: b"\\r", 0x0a: b"\\n"}
    return b"".join(named.get(b) or (bytes([b]) if 0x20 <= b < 0x7f else b"\\x%02x" % b)
                    for b in data)


def in_code_page(data, codec):
    """What quipcatch must show for these bytes read in a code page of one or
    two bytes a character, and their JSON text, by Python's codec: the
    fewest bytes that make a character, or the first byte escaped (U+FFFD in
    JSON) where they make none. A C1 control is a byte that Windows' code
    pages leave undefined; a format character (the soft hyphen) shows as
    nothing, and so keeps its escape but in JSON."""
    shown, text, at = b"", "", 0
    while at < len(data):
        character, length = None, 1
        for size in (1, 2) if data[at] >= 0x80 else ():
            try:
                read = data[at:at + size].decode(codec)
            except UnicodeDecodeError:
                continue
            if len(read) == 1 and not "\x80" <= read <= "\x9f":
                character, length = read, size
            break
        if character and unicodedata.category(character) == "Cf":
            shown, text = shown + escaped(data[at:at + length]), text + character
        elif character:
            shown, text = shown + character.encode(), text + character
        else:
            shown += escaped(data[at:at + 1])
            text += chr(data[at]) if data[at] < 0x80 else "\ufffd"
        at += length
    return shown, text


def code_page_messages(codec, left_out=()):
    """Messages that hold every character of a code page of one or two bytes
    a character: every byte; each byte beyond ASCII between spaces (a lead
    byte then followed by one that cannot follow it); and for each lead
    byte, one with it before every byte. The bytes left out appear in none."""
    kept = [byte for byte in range(256) if byte not in left_out]

    def leads(byte):
        try:
            bytes([byte]).decode(codec)
        except UnicodeDecodeError as failure:
            return "incomplete" in failure.reason
        return False

    return [bytes(kept), b" ".join(bytes([byte]) for byte in kept if byte >= 0x80)] + [
        b"".join(bytes([lead, byte]) + b" " for byte in kept) for lead in kept if leads(lead)]


def windows_path(path):
    """The path as a Windows program names it: Wine's drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def in_notice(data):
    """What a notice shows for these bytes, written out independently: the
    line's escapes, but LF and CR LF break the line and a tab is four spaces."""
    return b"\n".join(escaped(line.replace(b"\t", b"    ")) for line in re.split(rb"\r?\n", data))


def parse_entry(line, with_sender=False):
    """An entry's fields: transport, bytes, cut, mark and text, and the
    sender first where asked."""
    match = ENTRY.match(line.rstrip(b"\r\n"))
    assert match, line
    fields = match.groups()
    return fields if with_sender else fields[:1] + fields[2:]


def tcp_messages(entries):
    """The TCP messages among entries read with their senders, each joined
    from its parts: sender -> (bytes, the last part's mark)."""
    messages = {}
    for transport, sender, _, _, mark, text in entries:
        if transport == b"tcp":
            messages[sender] = (messages.get(sender, (b"", None))[0] + text, mark)
    return messages


def fake_notify_send(folder, seconds=0, status=0):
    """A notify-send of the test's, first on the PATH of the environment it
    returns: each call leaves its arguments in a file of its own in the
    records folder it returns, and what it was started with (its open
    descriptors, its ignored signals) in PID.started, then takes the given
    seconds, leaves PID.ended, and exits with the given status."""
    records = os.path.join(folder, "records")
    os.mkdir(records)
    fake = os.path.join(folder, "notify-send")
    with open(fake, "w") as script:
        script.write('#!/bin/sh\n'
                     'for f in /proc/$$/fd/*; do readlink "$f"; done > "$RECORDS/$$.started"\n'
                     'grep SigIgn /proc/$$/status >> "$RECORDS/$$.started"\n'
                     'printf "%%s\\0" "$@" > "$RECORDS/$$.part"'
                     ' && mv "$RECORDS/$$.part" "$RECORDS/$$"\nsleep %s\n'
                     ': > "$RECORDS/$$.ended"\nexit %d\n' % (seconds, status))
    os.chmod(fake, 0o755)
    return records, dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"],
                         RECORDS=records)


def recorded_calls(records):
    """The arguments of each call of the fake notify-send so far."""
    calls = []
    for name in os.listdir(records):
        if "." not in name:
            with open(os.path.join(records, name), "rb") as record:
                calls.append(record.read().split(b"\0")[:-1])
    return calls


def ended_or_gone(pid):
    """Whether the process has ended: gone, or a zombie its parent has not
    yet reaped."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            return stat.read().rpartition(b")")[2].split()[0] == b"Z"
    except FileNotFoundError:
        return True


def notified_and_told_of(records):
    """How many of the fake notify-send's calls showed a message, and how
    many messages its calls of "N more messages" told of."""
    notified, told_of = 0, 0
    for arguments in recorded_calls(records):
        title, text = arguments[2:4]
        if title == b"quipcatch":
            told_of += int(re.fullmatch(rb"(\d+) more messages?", text).group(1))
        else:
            notified += 1
    return notified, told_of


def most_at_once(records):
    """The most calls of the fake notify-send that ran at once, by the times
    of their records (a call that ended as another started is not counted
    with it: quipcatch starts one only once it has seen another end)."""
    def time_of(name):
        path = os.path.join(records, name)
        return os.stat(path).st_mtime_ns if os.path.exists(path) else float("inf")
    runs = [(time_of(name + ".started"), time_of(name + ".ended"))
            for name in os.listdir(records) if "." not in name]
    return max((sum(start <= at < end for start, end in runs) for at, _ in runs), default=0)


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


class Catch:
    """A running quipcatch on a free port; gives its entries as they come,
    or stops it and returns the rest."""

    started = []  # every one, so that a failed case leaves none running

    def __init__(self, *options, env=None, stdout=subprocess.PIPE, address="127.0.0.1",
                 in_console=False, program=None, **popen_options):
        self.address = address
        self.errors = b""
        # In a console (quipcatch.exe's standard output; its rows come out
        # once it has ended), or as it is.
        # Or a copy of quipcatch, as it is (`program`).
        command = ([WINE, SETUP.options.console_reader, str(WAIT_LIMIT), windows_path(COMMAND[-1])]
                   if in_console else [program] if program else COMMAND)
        # On a port the system picks, which the listening line names.
        self.process = subprocess.Popen(command + ["-p", "0", *options],
                                        stdin=subprocess.DEVNULL, stdout=stdout,
                                        stderr=subprocess.PIPE, env=env, **popen_options)
        Catch.started.append(self.process)
        # poll(), as the test may hold descriptors of any number.
        waiting = select.poll()
        waiting.register(self.process.stderr, select.POLLIN)
        line = self.process.stderr.readline() if waiting.poll(WAIT_LIMIT * 1000) else b""
        listening = re.match(rb"quipcatch: listening on \S+ port (\d+), udp and tcp\r?\n", line)
        if not listening or listening.group(1) == b"0":
            self.process.kill()
            raise AssertionError(f"quipcatch did not start: {line!r}")
        self.port = int(listening.group(1))
        self.lines = queue.Queue()
        if stdout == subprocess.PIPE:
            self._reader = threading.Thread(target=self._read_lines, daemon=True)
            self._reader.start()

    def _read_lines(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def udp(self, data, to=None):
        to = to or self.address
        family = socket.AF_INET6 if ":" in to else socket.AF_INET
        with socket.socket(family, socket.SOCK_DGRAM) as sender:
            sender.sendto(data, (to, self.port))

    def tcp(self, data=b"", close=True, to=None):
        sender = socket.create_connection((to or self.address, self.port), timeout=WAIT_LIMIT)
        sender.sendall(data)
        if close:
            sender.close()
        return sender

    def next_line(self):
        try:
            line = self.lines.get(timeout=WAIT_LIMIT)
        except queue.Empty:
            raise AssertionError("no entry in time")
        assert line is not None, "quipcatch ended"
        return line

    def next_line_told(self):
        """The next line quipcatch writes on standard error while it runs;
        nothing where none comes in time."""
        waiting = select.poll()
        waiting.register(self.process.stderr, select.POLLIN)
        return self.process.stderr.readline() if waiting.poll(WAIT_LIMIT * 1000) else b""

    def next_entry(self, with_sender=False):
        return parse_entry(self.next_line(), with_sender)

    def output(self):
        """Waits for quipcatch to end: its status and the lines it has not
        given yet."""
        try:
            self.process.wait(timeout=WAIT_LIMIT)
            self._reader.join(WAIT_LIMIT)
            self.errors = read_to_end(self.process.stderr)
        finally:
            self.process.kill()
            self.process.stdout.close()
            self.process.stderr.close()
        lines = []
        while (line := self.lines.get_nowait()) is not None:
            lines.append(line.rstrip(b"\r\n"))
        return self.process.returncode, lines

    def entries(self, with_sender=False):
        status, lines = self.output()
        assert status == 0, status
        return [parse_entry(line, with_sender) for line in lines]

    def failure(self):
        """Waits for quipcatch to end: its status and standard error."""
        try:
            _, stderr = self.process.communicate(timeout=WAIT_LIMIT)
        finally:
            self.process.kill()
        return self.process.returncode, stderr


class QuipcatchCase(unittest.TestCase):
    """What the cases of quipcatch share; each class below is a group of
    them, and a group runs as one part of the suite (run_tests --part)."""

    def tearDown(self):
        # One a failed case left running would keep its windows over the next.
        for process in Catch.started:
            if process.poll() is None:
                process.kill()
                process.wait()
        Catch.started.clear()

    def start_reader(self, *arguments):
        """box_reader with these arguments, once it looks at the screen. A
        notice shows for seconds only, and a loaded machine may take longer
        than that to start a program under Wine: the reader starts first."""
        reader = subprocess.Popen([WINE, SETUP.options.box_reader, *arguments], env=DESKTOP,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        Catch.started.append(reader)
        looking, _, _ = select.select([reader.stdout], [], [], WAIT_LIMIT)
        self.assertTrue(looking and reader.stdout.readline() == b"watching\n",
                        "the notice reader did not start")
        return reader

    def watch_notices(self, count, title=None, seconds=WAIT_LIMIT):
        """A reader of the notices, looking already: it reads them once there
        are `count` (of those with the `title`, where given)."""
        reader = self.start_reader("--notices", str(count), str(seconds),
                                   *([title] if title else []))
        reader.count = count
        return reader

    def notices_of(self, reader, seconds=WAIT_LIMIT):
        """What the reader read: the notices, bottom one first, (title,
        labels, distance from the right, from the bottom, topmost); each
        inside the screen."""
        stdout, _ = reader.communicate(timeout=WAIT_LIMIT + seconds)
        self.assertEqual(reader.returncode, 0, "%d notices did not show" % reader.count)
        notices = re.findall(rb"notice right=(-?\d+) bottom=(-?\d+) top=(-?\d+) topmost=(\d) "
                             rb"noprefix=(\d)\ntitle=(.*)\nlabels=(.*)\n", stdout)
        # An & in a label is shown as it is, never as an accelerator's mark.
        self.assertEqual([notice[4] for notice in notices], [b"1"] * len(notices))
        for right, bottom, top, *_ in notices:
            self.assertGreaterEqual(min(int(right), int(bottom), int(top)), 0, stdout)
        return [(title, labels.replace("\u2424".encode(), b"\n").split(b"|"), int(right),
                 int(bottom), topmost == b"1")
                for right, bottom, _, topmost, _, title, labels in notices]

    def read_notices(self, count):
        """The notices, once there are `count` of them (0: once none shows)."""
        return self.notices_of(self.watch_notices(count))

    def wait_for_calls(self, records, count):
        """The fake notify-send's calls, once there are `count` of them."""
        for _ in range(200):  # the notifications run on their own
            calls = recorded_calls(records)
            if len(calls) >= count:
                return calls
            time.sleep(0.05)
        self.fail("%d of %d notifications came" % (len(recorded_calls(records)), count))

    def native_only(self):
        if WINE:
            self.skipTest("a POSIX system's descriptors and signals")


class Showing(QuipcatchCase):
    """What a message is shown as: its bytes escaped, UTF-8, JSON, the time."""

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

    def test_shows_utf8_as_it_is_where_asked(self):
        shown_as_is = "grüße, 日本, 🙂".encode()
        data = (shown_as_is + b" \xc3 \xed\xa0\x80 \x1b[31m "
                + "\u0085 \u202e \u2066 a\u200bb \ufeff \U000e0041\U000e007f".encode()
                + b" \xf4\x90\x80\x80")
        catch = Catch("--text", "utf-8", "--count", "1")
        catch.udp(data)
        self.assertEqual(catch.entries()[0][4],
                         shown_as_is + b" \\xc3 \\xed\\xa0\\x80 \\x1b[31m \\xc2\\x85 "
                         b"\\xe2\\x80\\xae \\xe2\\x81\\xa6 a\\xe2\\x80\\x8bb \\xef\\xbb\\xbf "
                         b"\\xf3\\xa0\\x81\\x81\\xf3\\xa0\\x81\\xbf \\xf4\\x90\\x80\\x80")
        # JSON is the same in either mode.
        shown = []
        for mode in ("ascii", "utf-8"):
            catch = Catch("--json", "--text", mode, "--count", "1")
            catch.udp(data)
            _, lines = catch.output()
            entry = json.loads(lines[0])
            shown.append((entry["text"], entry["base64"]))
        self.assertEqual(shown[0], shown[1])
        self.assertEqual(shown[0][0], data.decode("utf-8", "replace"))

    def test_shows_a_code_page_where_asked(self):
        text = "Gr\u00fc\u00dfe aus dem B\u00fcro"
        cases = [("cp1252", (text + " \u20ac").encode("cp1252"), text + " \u20ac"),
                 ("latin1", text.encode("latin-1"), text)]
        env = dict(os.environ, LC_ALL="C.UTF-8")  # so that Wine's ANSI code page is 1252
        for mode, data, shown in cases:
            with self.subTest(mode):
                catch = Catch("--text", mode, "--count", "1", "--json", env=env)
                catch.udp(data)
                _, lines = catch.output()
                entry = json.loads(lines[0])
                self.assertEqual(entry["text"], shown)
                self.assertEqual(base64.b64decode(entry["base64"]), data)
                catch = Catch("--text", mode, "--count", "1", env=env)
                catch.udp(data)
                self.assertEqual(catch.entries()[0][4], shown.encode())
        if not WINE:
            # POSIX systems have no ANSI code page to read.
            refused = subprocess.run(COMMAND + ["--text", "ansi"], capture_output=True,
                                     timeout=WAIT_LIMIT)
            self.assertEqual(refused.returncode, 2)
            return
        # The project's own Windows pair: quipcast.exe sends in the ANSI code page.
        catch = Catch("--text", "ansi", "--count", "1", env=env)
        sender = os.path.join(os.path.dirname(COMMAND[-1]), "quipcast.exe")
        subprocess.run([WINE, sender, "-P", str(catch.port), text], env=env, check=True,
                       capture_output=True, timeout=WAIT_LIMIT)
        self.assertEqual(catch.entries()[0][4], text.encode())

    def test_ansi_reads_the_systems_code_page_of_one_or_two_bytes_a_character(self):
        # Wine takes the ANSI code page from the locale it starts in: a
        # Japanese one (932, one or two bytes a character) and a Western one
        # (1252, where ansi and cp1252 agree). Wine 8's 932 reads 0xA0 and
        # 0xFD to 0xFF as no character, where Windows' and Python's read
        # U+F8F0 to U+F8F3 (private use): those four are left out.
        if not WINE:
            self.skipTest("Windows' ANSI code page")
        code_pages = []
        for locale, modes, left_out in (("ja_JP.UTF-8", ["ansi"], {0xa0, 0xfd, 0xfe, 0xff}),
                                        ("C.UTF-8", ["ansi", "cp1252"], set())):
            env = dict(os.environ, LC_ALL=locale)
            codec = "cp%d" % PLATFORM.ansi_code_page(env)
            code_pages.append(codec)
            messages = code_page_messages(codec, left_out)
            for mode, json_lines in ((mode, json_lines) for mode in modes
                                     for json_lines in (False, True)):
                with self.subTest(locale=locale, mode=mode, json=json_lines):
                    catch = Catch("--text", mode, "--count", str(len(messages)),
                                  *(["--json"] if json_lines else []), env=env)
                    for data in messages:
                        catch.udp(data)
                        line = catch.next_line()
                        shown, text = in_code_page(data, codec)
                        if json_lines:
                            self.assertEqual(json.loads(line)["text"], text, data[:2].hex())
                        else:
                            self.assertEqual(parse_entry(line)[4], shown, data[:2].hex())
                    self.assertEqual(catch.output()[0], 0)
        self.assertEqual(code_pages, ["cp932", "cp1252"])

    def test_a_console_shows_the_characters_whatever_its_code_page(self):
        # quipcatch.exe gives a console characters, not bytes: they show as
        # they are in its code page 437, read back from the console's buffer.
        # A line longer than one write to a console goes in pieces, cut
        # between characters (of two bytes here; one of the two long lines
        # has an odd place to cut).
        if not DESKTOP:
            self.skipTest("a Windows console (Wine's needs a display)")
        text = "Gr\u00fc\u00dfe \u20ac"
        long_line = "\u00fc" * 5000
        env = dict(DESKTOP, LC_ALL="C.UTF-8")  # so that the ANSI code page is 1252
        for mode, texts, encoding in (("utf-8", [text, long_line, "x" + long_line], "utf-8"),
                                      ("cp1252", [text], "cp1252"), ("ansi", [text], "cp1252")):
            with self.subTest(mode):
                catch = Catch("--text", mode, "--count", str(len(texts)), env=env,
                              in_console=True)
                for sent in texts:
                    catch.udp(sent.encode(encoding))
                status, rows = catch.output()
                self.assertEqual(status, 0, rows)
                self.assertEqual([parse_entry(row)[4] for row in rows],
                                 [sent.encode() for sent in texts])

    def test_every_upper_byte_reads_as_pythons_codec_does(self):
        # Python's codecs stand for the code pages: each byte from 0x80 up
        # is the character they read, U+FFFD where Windows-1252 has none.
        upper = bytes(range(0x80, 0x100))
        for mode, read in (("cp1252", lambda data: data.decode("cp1252", errors="replace")),
                           ("latin1", lambda data: data.decode("latin-1"))):
            with self.subTest(mode):
                catch = Catch("--text", mode, "--json", "--count", "1")
                catch.udp(upper)
                _, lines = catch.output()
                self.assertEqual(json.loads(lines[0])["text"], read(upper))

    def test_json_lines(self):
        data = bytes(range(256)) + b'"\\'
        catch = Catch("--json", "--count", "3", "--max-bytes", "300")
        catch.udp(data)
        catch.tcp(b"")
        catch.udp(b"x" * 400)
        status, lines = catch.output()
        self.assertTrue(all(line.isascii() for line in lines))
        # In the order of their sizes: the TCP message may come before or after.
        first, second, third = sorted((json.loads(line) for line in lines),
                                      key=lambda entry: (entry["bytes"] != 258, entry["bytes"]))
        self.assertEqual(first["text"], data.decode("utf-8", "replace"))
        self.assertEqual(base64.b64decode(first["base64"]), data)
        self.assertEqual((first["transport"], first["bytes"], first["cut"]), ("udp", 258, False))
        self.assertEqual((second["transport"], second["bytes"], second["text"]), ("tcp", 0, ""))
        self.assertEqual((third["bytes"], third["cut"], third["text"]), (400, True, "x" * 300))

    def test_times_say_their_offset_from_utc(self):
        # POSIX zones, where east is minus: under Wine they set the system's
        # zone. One as Cygwin and MSYS users write it; one with the seconds of
        # a local mean time, whose offset is shown to the minute (Wine keeps
        # minutes only) with a time that agrees with it.
        zones = {None: None, "QQQ-05:30": {"+05:30"}, "QQQ+03": {"-03:00"},
                 "<-0330>3:30": {"-03:30"}, "XXX-0:0:30": {"+00:01", "+00:00"}}
        for zone, offsets in zones.items():
            with self.subTest(zone):
                env = dict(os.environ, TZ=zone) if zone else None
                catch = Catch("--count", "1", env=env)
                catch.udp(b"when")
                _, lines = catch.output()
                stamp = re.match(TIME, lines[0]).group(0).decode()
                when = datetime.datetime.fromisoformat(stamp)
                now = datetime.datetime.now(datetime.timezone.utc)
                self.assertLess(abs((now - when).total_seconds()), 5, stamp)
                if offsets:
                    self.assertIn(stamp[-6:], offsets)

    def test_json_text_is_the_message_read_as_utf8(self):
        # Python's decoder stands for Unicode's recommended replacement.
        cases = ["gr\u00fc\u00dfe \u65e5 \U0001f642".encode(), b"\xe9t\xe9", b"\xe6\x97!",
                 b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xf0\x9f\x99",
                 b"\xf0\x9f\x99\x82\x80"]
        catch = Catch("--json", "--count", str(len(cases)))
        for data in cases:
            catch.udp(data)
        _, lines = catch.output()
        self.assertEqual([json.loads(line)["text"] for line in lines],
                         [data.decode("utf-8", "replace") for data in cases])


class Connections(QuipcatchCase):
    """TCP senders: their pauses, their limits, a full house."""

    def test_a_connection_is_shown_as_it_pauses_and_when_its_sender_closes_it(self):
        catch = Catch("--count", "3")
        slow = catch.tcp(b"first ", close=False)
        catch.udp(b"")
        catch.tcp(b"second")
        # The slow sender's pause shows what it sent so far, whenever it comes.
        self.assertEqual(sorted((catch.next_entry() for _ in range(3)), key=repr),
                         sorted([(b"tcp", b"6", None, None, b"second"),
                                 (b"tcp", b"6", None, b"continuing", b"first "),
                                 (b"udp", b"0", None, None, b"")], key=repr))
        slow.sendall(b"and last")
        slow.close()
        self.assertEqual(catch.next_entry(), (b"tcp", b"8", None, None, b"and last"))
        self.assertEqual(catch.entries(), [])

    def test_a_quiet_sender_keeps_its_place_while_there_is_room(self):
        catch = Catch("--idle", "0.2", "--count", "1")
        quiet = catch.tcp(b"tail -f: one", close=False)
        self.assertEqual(catch.next_entry(), (b"tcp", b"12", None, b"continuing", b"tail -f: one"))
        time.sleep(0.5)  # past the idle limit
        quiet.sendall(b"two")
        self.assertEqual(catch.next_entry(), (b"tcp", b"3", None, b"continuing", b"two"))
        quiet.close()
        self.assertEqual(catch.entries(), [(b"tcp", b"0", None, None, b"")])

    def test_keeps_to_the_byte_limit(self):
        catch = Catch("--count", "2", "--max-bytes", "10")
        catch.udp(b"0123456789abcdef")
        catch.tcp(b"x" * 3_000_000)
        self.assertEqual(catch.entries(), [(b"udp", b"16", b"10", None, b"0123456789"),
                                           (b"tcp", b"3000000", b"10", None, b"x" * 10)])

    def test_a_silent_sender_makes_room_for_one_that_waits(self):
        # It serves 60 at once: the 61st waits until the longest silent one,
        # silent past the idle limit, is cut off. Stopping at the count then
        # shows those two alone, and tells of the other 59, still open.
        catch = Catch("--count", "2", "--idle", "0.5")
        silent = [catch.tcp(close=False) for _ in range(60)]
        catch.tcp(b"late")
        entries = catch.entries(with_sender=True)
        for sender in silent:
            sender.close()
        self.assertEqual([e[2:] for e in entries], [(b"0", None, b"idle", b""),
                                                    (b"4", None, None, b"late")])
        self.assertEqual(len({e[1] for e in entries}), 2)
        self.assertIn(PLATFORM.output(b"quipcatch: 59 connections still open: 0 bytes not shown\n"),
                      catch.errors)

    def test_the_longest_silent_sender_makes_room(self):
        catch = Catch("--count", "2", "--idle", "0.5")
        longest_silent = catch.tcp(close=False)
        name = b"127.0.0.1:%d" % longest_silent.getsockname()[1]
        time.sleep(0.6)
        others = [catch.tcp(b"r", close=False) for _ in range(59)]
        catch.tcp(b"late")
        entries = catch.entries(with_sender=True)
        for sender in [longest_silent] + others:
            sender.close()
        cut = [entry[1] for entry in entries if entry[4] == b"idle"]
        self.assertEqual(cut, [name])

    def test_a_full_house_with_a_sender_waiting_stays_idle(self):
        # Sixty quiet senders, none silent long enough to be cut, and one
        # waiting: nothing is due, so quipcatch sleeps rather than spins
        # (under Wine too, where quipcatch.exe waits in select()).
        if SETUP.under_valgrind:
            self.skipTest("valgrind's own CPU time")
        # Its CPU time is read once they have been taken: a wait of 200 ms
        # passed to select() as 200 microseconds cost 0.3 s in 3 s under Wine.
        catch = Catch("--idle", "20", "--seconds", "5")
        quiet = [catch.tcp(close=False) for _ in range(60)]
        waiting = catch.tcp(b"waits", close=False)
        time.sleep(1)
        taken = cpu_seconds(catch.process.pid)
        time.sleep(2)
        self.assertLess(cpu_seconds(catch.process.pid) - taken, 0.1)
        for sender in quiet + [waiting]:
            sender.close()
        catch.output()

    def test_a_pause_of_a_second_parts_a_message(self):
        catch = Catch("--count", "1")
        sender = catch.tcp(b"before ", close=False)
        time.sleep(1)
        sender.sendall(b"after")
        sender.close()
        self.assertEqual(catch.entries(), [(b"tcp", b"7", None, b"continuing", b"before "),
                                           (b"tcp", b"5", None, None, b"after")])

    def test_datagram_senders_at_once_keep_their_order(self):
        # Eight senders at once, spread over quipcatch's sockets where it has
        # several: each sender's lines in its order and none twice, and each
        # datagram shown or told of as dropped.
        catch = Catch("--seconds", "3")

        def send(number):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                for line in range(500):
                    sender.sendto(b"sender %d line %03d" % (number, line),
                                  (catch.address, catch.port))

        sockets_bound = None if WINE else datagram_sockets_on(catch.port)
        senders = [threading.Thread(target=send, args=(n,)) for n in range(8)]
        for sender in senders:
            sender.start()
        for sender in senders:
            sender.join(WAIT_LIMIT)
        entries = catch.entries(with_sender=True)
        lines = {}
        for _, sender, _, _, _, text in entries:
            lines.setdefault(sender, []).append(text)
        self.assertEqual(len(lines), 8)
        for texts in lines.values():
            self.assertEqual(len({text.split(b" line ")[0] for text in texts}), 1, texts[:3])
            numbers = [int(text.split(b" line ")[1]) for text in texts]
            self.assertEqual(numbers, sorted(set(numbers)))
        told = re.search(rb"dropped (\d+) datagrams? in all", catch.errors)
        self.assertEqual(len(entries) + (int(told.group(1)) if told else 0), 8 * 500)
        if not WINE and min(os.cpu_count(), len(os.sched_getaffinity(0))) > 1:
            self.assertGreater(sockets_bound, 1, "one socket on the port")

    def test_senders_that_send_as_it_starts_keep_their_order(self):
        # quipcatch restarted under scripts that go on sending: its sockets
        # join the port one after another, and the system moves a sender to
        # each that joins, so that what came meanwhile lies on several.
        # Where the system starts only some of the lanes' threads, only as
        # many sockets may join: one without a thread would lose what came
        # on it. Five fresh starts each, as the moment is short.
        port = free_port()
        for name, limited in (("every lane", False), ("two lanes' threads", True)):
            for round in range(5):
                with self.subTest(name, round=round):
                    catch_options = self.as_a_user_of_three_processes() if limited else {}
                    lines, told, sent, left = self.lines_of_senders_busy_as_it_starts(
                        port, catch_options)
                    for number, shown in lines.items():
                        self.assertEqual(shown, sorted(set(shown)), number)
                    # Each sender's every line from its first shown, or from
                    # the first it sent once quipcatch listened (on a busy
                    # machine a sender may have had no turn before; the line
                    # after `listened` may have been on its way before), to
                    # the last it sent, but those the system said it dropped,
                    # where it counts them, and those the stop said it did
                    # not show.
                    missing = 0
                    for number, (listened, last) in sent.items():
                        shown = lines.get(number, [])
                        first = min(shown[:1] + [listened + 2])
                        missing += len(set(range(first, last + 1)) - set(shown))
                    if PLATFORM.counts_dropped_datagrams:
                        self.assertLessEqual(missing, told + left)

    def as_a_user_of_three_processes(self):
        """Catch's options for a copy of quipcatch run by a user of its own
        whom the system allows three processes: quipcatch and two threads
        (root is allowed any number)."""
        self.native_only()
        if os.geteuid() != 0:
            self.skipTest("only root may start a program as a user of our own")
        if SETUP.under_valgrind:
            self.skipTest("valgrind writes its log in a folder of root's")
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        program = shutil.copy(COMMAND[-1], folder)
        user = 1_000_000_000 + os.getpid()  # a user with no process of its own

        def become_the_user():
            resource.setrlimit(resource.RLIMIT_NPROC, (3, 3))
            os.setgroups([])
            os.setresgid(user, user, user)
            os.setresuid(user, user, user)

        return {"program": program, "preexec_fn": become_the_user}

    def lines_of_senders_busy_as_it_starts(self, port, catch_options):
        """Each sender's line numbers as shown, of four senders busy while
        quipcatch starts; the datagrams it said the system dropped; the last
        line each had sent as quipcatch said it listened (-1: none), and the
        last it sent; and how many the stop said it did not show."""
        sending = threading.Event()
        sending.set()
        last_sent = {}

        def send(number):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                line = 0
                while sending.is_set():
                    sender.sendto(b"sender %d line %08d" % (number, line), ("127.0.0.1", port))
                    last_sent[b"sender %d" % number] = line
                    line += 1

        senders = [threading.Thread(target=send, args=(n,)) for n in range(4)]
        for sender in senders:
            sender.start()
        try:
            catch = Catch("-p", str(port), **catch_options)
            listened = dict(last_sent)
            time.sleep(0.1)
        finally:
            sending.clear()
            for sender in senders:
                sender.join(WAIT_LIMIT)
        time.sleep(0.2)
        catch.process.send_signal(signal.SIGINT)
        lines = {}
        for _, _, _, _, text in catch.entries():
            number, line = text.split(b" line ")
            lines.setdefault(number, []).append(int(line))
        told = re.search(rb"dropped (\d+) datagrams? in all", catch.errors)
        sent = {number: (listened.get(number, -1), last) for number, last in last_sent.items()}
        left = re.search(rb"datagrams not shown at the stop: (?:at least )?(\d+)", catch.errors)
        return (lines, int(told.group(1)) if told else 0, sent, int(left.group(1)) if left else 0)

    def test_datagrams_waiting_on_every_socket_are_each_shown_once(self):
        # Held while 64 senders send, quipcatch finds datagrams on each of
        # its sockets at once: its lanes show their first messages at the
        # same moment, each reading the clock for the first time (a fresh
        # quipcatch each round, since that happens once in a run).
        self.native_only()
        for round in range(3):
            with self.subTest(round=round):
                catch = Catch()
                catch.process.send_signal(signal.SIGSTOP)
                senders = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(64)]
                for number, sender in enumerate(senders):
                    sender.sendto(b"sender %02d" % number, (catch.address, catch.port))
                catch.process.send_signal(signal.SIGCONT)
                shown = [catch.next_entry()[4] for _ in senders]
                catch.process.send_signal(signal.SIGINT)
                self.assertEqual(catch.entries(), [])
                for sender in senders:
                    sender.close()
                self.assertEqual(sorted(shown), [b"sender %02d" % n for n in range(64)])

    def test_many_senders_at_once(self):
        # More than it serves at once: the rest wait their turn.
        catch = Catch("--count", "100", "--idle", "20")
        senders = [catch.tcp(b"sender %d" % i, close=False) for i in range(100)]
        for sender in senders:
            sender.close()
        messages = tcp_messages(catch.entries(with_sender=True))
        self.assertEqual(sorted(messages.values()),
                         sorted((b"sender %d" % i, None) for i in range(100)))


class Stopping(QuipcatchCase):
    """How a run ends: a time, a stop request, its output gone."""

    def test_stopping_shows_what_open_connections_brought(self):
        # Shown as its sender paused: at the stop it has brought nothing
        # more, and gets no part of 0 bytes. The stop comes once the part is
        # shown (a time given would come first on a busy machine).
        catch = Catch()
        open_sender = catch.tcp(b"still open", close=False)
        paused = catch.next_entry(with_sender=True)
        catch.process.send_signal(signal.SIGINT)
        entries = [paused] + catch.entries(with_sender=True)
        open_sender.close()
        self.assertEqual(list(tcp_messages(entries).values()), [(b"still open", b"continuing")])
        self.assertEqual(len(entries), 1)

    def test_stops_after_the_given_time(self):
        catch = Catch("--seconds", "0.3")
        self.assertEqual(catch.output(), (0, []))

    def test_stops_on_interrupt(self):
        # Wine hands a SIGINT to the console's Ctrl-C handlers: the stop
        # request of quipcatch.exe. SIGTERM is a POSIX matter.
        for stop in (signal.SIGINT,) if WINE else (signal.SIGINT, signal.SIGTERM):
            with self.subTest(stop.name):
                catch = Catch()
                catch.udp(b"before")
                open_sender = catch.tcp(b"open", close=False)
                time.sleep(0.2)
                catch.process.send_signal(stop)
                entries = catch.entries(with_sender=True)
                open_sender.close()
                self.assertEqual(entries[0][0], b"udp")
                self.assertEqual(list(tcp_messages(entries).values()), [(b"open", b"stopped")])

    def test_listens_again_at_once_where_it_closed_a_connection(self):
        # A stop closes a connection still open before its sender does, and
        # the system holds it a minute (TIME_WAIT): a quipcatch started again
        # on the port listens all the same. Under Wine the port is bound by
        # Linux's rules, which quipcatch.exe keeps to Windows' own: Windows
        # binds a listener past closed connections by itself.
        if WINE:
            self.skipTest("Windows' own rule for closed connections")
        catch = Catch()
        sender = catch.tcp(b"open", close=False)
        self.assertEqual(catch.next_entry()[-1], b"open")  # taken, shown as it paused
        catch.process.send_signal(signal.SIGINT)
        catch.output()
        sender.close()
        again = subprocess.run(COMMAND + ["-p", str(catch.port), "--seconds", "0.1"],
                               capture_output=True, timeout=WAIT_LIMIT)
        self.assertEqual((again.returncode, again.stderr.splitlines()[1:]), (0, []), again.stderr)

    def test_stops_when_its_output_is_gone(self):
        cases = [("/dev/full", PLATFORM.disk_full), ("a pipe nobody reads", PLATFORM.broken_pipe)]
        for name, numbers in cases:
            with self.subTest(name):
                read_end, write_end = os.pipe()
                os.close(read_end)
                with open("/dev/full", "wb") as full:
                    catch = Catch(stdout=full if name == "/dev/full" else write_end)
                os.close(write_end)
                catch.udp(b"to be shown")
                status, stderr = catch.failure()
                self.assertEqual(status, 1)
                self.assertIn(stderr, [PLATFORM.output(b"quipcatch: cannot write to standard "
                                                       b"output: %s\n" % system_text(n))
                                       for n in numbers])


class Notifications(QuipcatchCase):
    """--notify: notify-send natively, windows of its own on Windows."""

    def notify_send_only(self):
        if WINE:
            self.skipTest("notify-send is a Linux desktop's")

    def fake_notifier(self, **behaviour):
        """fake_notify_send's records and environment, in a folder of the
        case's own, removed after it; notify-send's cases only."""
        self.notify_send_only()
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        return fake_notify_send(folder, **behaviour)

    def test_desktop_notifications_take_the_text_as_one_argument(self):
        records, env = self.fake_notifier()
        catch = Catch("--notify", "--count", "1", env=env)
        text = b"$(touch pwned); `id` <b>bold</b> & \x1b[2J\n"
        catch.udp(text)
        catch.entries()
        for _ in range(100):  # the notification runs on its own
            if recorded_calls(records):
                break
            time.sleep(0.05)
        [arguments] = recorded_calls(records)
        self.assertEqual(arguments[:2], [b"--app-name=quipcatch", b"--"])
        self.assertRegex(arguments[2], rb"^quipcatch: udp 127\.0\.0\.1:\d+$")
        # The line feed breaks the notification's line (in_notice).
        self.assertEqual(arguments[3], b"$(touch pwned); `id` &lt;b&gt;bold&lt;/b&gt; "
                                       b"&amp; \\\\x1b[2J\n")
        self.assertEqual(len(arguments), 4)
        self.assertFalse(os.path.exists("pwned"))

    def test_a_notification_reads_as_the_line_does(self):
        # notify-send unescapes backslashes in the body before it shows it;
        # what it then shows is the line's text, but for line breaks and tabs
        # (in_notice), cut on a whole character or escape where long.
        sent = [b"tab\tline\nback\\slash \x1b[31m\r\nlone\rreturn",
                b"\\" * 199 + b"\x01",                    # not cut after a lone backslash
                b"x" * 150 + "\u00fc".encode() * 200]    # nor inside a character
        records, env = self.fake_notifier()
        catch = Catch("--notify", "--text", "utf-8", "--count", str(len(sent)), env=env)
        for data in sent:
            catch.udp(data)
        lines = {b"quipcatch: udp " + sender: (data, text) for data, (_, sender, _, _, _, text)
                 in zip(sent, catch.entries(with_sender=True))}
        calls = self.wait_for_calls(records, len(sent))
        shown = {arguments[2]: glib_unescaped(arguments[3]) for arguments in calls}
        self.assertEqual(shown.keys(), lines.keys())
        for title, (data, line) in lines.items():
            body = shown[title]
            if len(line) <= 400:
                self.assertEqual(body, in_notice(data))
                continue
            self.assertTrue(body.endswith("\u2026".encode()), body[-12:])
            self.assertLessEqual(len(body), 400)
            cut = body[:-3]
            self.assertTrue(line.startswith(cut))
            self.assertRegex(cut, rb"^(?:\\[\\tnr]|\\x[0-9a-f]{2}|[^\\])*$")
            cut.decode("utf-8")

    def test_notify_send_gets_no_socket_and_sigpipe_as_default(self):
        records, env = self.fake_notifier()
        catch = Catch("--notify", "--count", "1", env=env)
        held = catch.tcp(b"held open", close=False)
        self.assertEqual(catch.next_entry()[3], b"continuing")  # taken, and shown
        catch.udp(b"a message")
        catch.entries()
        held.close()
        # The connection's part and the datagram, both started while
        # every socket was open.
        self.wait_for_calls(records, 2)
        for started in (name for name in os.listdir(records) if name.endswith(".started")):
            with open(os.path.join(records, started), "rb") as facts:
                descriptors, _, signals = facts.read().partition(b"SigIgn:")
            self.assertNotIn(b"socket:", descriptors)
            sigpipe = 1 << (signal.SIGPIPE - 1)
            self.assertFalse(int(signals.strip(), 16) & sigpipe, "SIGPIPE ignored")

    def test_the_count_of_the_rest_comes_when_count_ends_the_run(self):
        # Four at once, each two seconds long: the rest are told of at the
        # end, or shown where one alone waits.
        for sent, shown, told in ((10, 4, [b"6 more messages"]), (5, 5, [])):
            with self.subTest(sent=sent):
                records, env = self.fake_notifier(seconds=2)
                catch = Catch("--notify", "--count", str(sent), env=env)
                for n in range(sent):
                    catch.udp(b"message %d" % n)
                self.assertEqual(len(catch.entries()), sent)
                calls = self.wait_for_calls(records, 5)
                self.assertEqual(sorted(c[3] for c in calls),
                                 told + [b"message %d" % n for n in range(shown)])

    def test_a_finished_notification_makes_room_for_the_next(self):
        # Each message comes once the notification before it has ended:
        # every one gets its own, and none is counted as missed.
        records, env = self.fake_notifier(seconds=0.5)
        catch = Catch("--notify", "--count", "5", env=env)
        for n in range(5):
            catch.udp(b"message %d" % n)
            self.wait_for_calls(records, n + 1)
            for _ in range(200):  # until it has ended
                if sum(name.endswith(".ended") for name in os.listdir(records)) > n:
                    break
                time.sleep(0.05)
        self.assertEqual(len(catch.entries()), 5)
        calls = self.wait_for_calls(records, 5)
        self.assertEqual(sorted(c[3] for c in calls), [b"message %d" % n for n in range(5)])

    def test_a_missing_notify_send_is_reported_once(self):
        self.notify_send_only()
        if SETUP.under_valgrind:
            self.skipTest("under valgrind, posix_spawn cannot tell that exec failed")
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, PATH=folder)  # nothing there
            catch = Catch("--notify", "--count", "3", env=env)
            for n in range(3):
                catch.udp(b"message %d" % n)
            self.assertEqual(len(catch.entries()), 3)
            self.assertEqual(catch.errors.count(b"cannot show desktop notifications"), 1,
                             catch.errors)

    def test_at_most_four_notifications_start_a_second(self):
        # A notifier that ends at once would otherwise be started for
        # nearly every message; the rest are counted, and all told of.
        sent = 20
        records, env = self.fake_notifier()
        catch = Catch("--notify", "--count", str(sent), env=env)
        began = time.monotonic()
        for n in range(sent):
            catch.udp(b"message %d" % n)
            time.sleep(0.05)
        self.assertEqual(len(catch.entries()), sent)
        seconds = time.monotonic() - began
        time.sleep(0.5)  # the last notifier's record
        notified, told_of = notified_and_told_of(records)
        self.assertLessEqual(notified, 4 * (int(seconds) + 1), seconds)
        self.assertEqual(notified + told_of, sent)

    def test_a_notifier_that_keeps_failing_is_reported_once_and_let_be(self):
        # Three fail, and quipcatch has seen them end (they wait to be
        # reaped) before the rest come: none is tried after them, not even
        # the count of the rest.
        records, env = self.fake_notifier(status=1)
        catch = Catch("--notify", "--count", "10", env=env)
        for n in range(3):
            catch.udp(b"message %d" % n)
        self.wait_for_calls(records, 3)
        for _ in range(200):
            if all(ended_or_gone(int(name)) for name in os.listdir(records) if "." not in name):
                break
            time.sleep(0.05)
        for n in range(3, 10):
            catch.udp(b"message %d" % n)
        self.assertEqual(len(catch.entries()), 10)
        self.assertEqual(len(recorded_calls(records)), 3)
        self.assertEqual(catch.errors, b"quipcatch: cannot show desktop notifications: "
                                       b"notify-send exited with status 1, 3 times in a row\n")

    def test_a_steady_stream_gives_each_room_made_a_message_or_a_count(self):
        # A hundred messages a second, each notification a second and a half
        # long: the room each makes goes to a message, or to a count of more
        # than one, never to "1 more message"; at most four run at once. The
        # stop, which tells of the rest at once however many run, comes once
        # every message was shown or told of.
        sent = 300
        records, env = self.fake_notifier(seconds=1.5)
        catch = Catch("--notify", env=env)
        for n in range(sent):
            catch.udp(b"message %d" % n)
            time.sleep(0.01)
        for _ in range(400):
            if sum(notified_and_told_of(records)) >= sent:
                break
            time.sleep(0.05)
        catch.process.send_signal(signal.SIGINT)
        self.assertEqual(len(catch.entries()), sent)
        self.assertEqual(sum(notified_and_told_of(records)), sent)
        self.assertNotIn(b"1 more message", [call[3] for call in recorded_calls(records)])
        self.assertLessEqual(most_at_once(records), 4)

    def test_a_flood_of_notifications_ends_with_a_count_of_the_rest(self):
        records, env = self.fake_notifier(seconds=1)
        catch = Catch("--notify", "--seconds", "3", env=env)
        for n in range(10):
            catch.udp(b"message %d" % n)
        self.assertEqual(len(catch.entries()), 10)
        notified, told_of = notified_and_told_of(records)
        # Four at once, each a second long: the rest are told of in one.
        self.assertEqual(notified, 4)
        self.assertEqual(told_of, 6)

    def test_notification_windows_show_the_lines_stacked_and_go(self):
        if not DESKTOP:
            self.skipTest("quipcatch's own notification windows are Windows'")
        catch = Catch("--notify", "--text", "utf-8", env=DESKTOP)
        sent = [b"first & more" + b"\nand more" * 20, "gr\u00fc\u00dfe \x1b[31m\\ \t".encode(),
                b"x" * 150 + b"\xc3\xbc" * 200, b"line one\nline two\r\nline three\ttabbed"]
        reader = self.watch_notices(len(sent))
        for data in sent:
            catch.udp(data)
        shown = [catch.next_entry(with_sender=True) for _ in sent]
        notices = self.notices_of(reader)
        for data, notice, entry in zip(sent, notices, shown):
            title, (label_title, label_text), right, bottom, topmost = notice
            _, sender, _, _, _, line_text = entry
            self.assertEqual(title, b"quipcatch: udp " + sender)
            self.assertEqual(label_title, title)
            self.assertTrue(topmost)
            self.assertLess(right, 40)
            if data.startswith(b"first"):  # taller than a notice: cut at its edge, marked
                self.assertTrue(label_text.endswith("\u2026".encode()), label_text[-10:])
                self.assertTrue(in_notice(data).startswith(label_text[:-3]), label_text)
                self.assertGreater(label_text.count(b"\n"), 3)
            elif b"line one" in data:  # lines as lines, a tab as spaces
                self.assertEqual(label_text, b"line one\nline two\nline three    tabbed")
            elif len(line_text) <= 400:
                self.assertEqual(label_text, line_text.replace(b"\\t", b"    "))
            else:  # cut on a whole character, marked
                self.assertTrue(label_text.endswith("\u2026".encode()), label_text[-10:])
                self.assertLessEqual(len(label_text), 400)
                self.assertTrue(line_text.startswith(label_text[:-3]))
                label_text.decode("utf-8")
        bottoms = [notice[3] for notice in notices]
        self.assertEqual(bottoms, sorted(set(bottoms)), "the notices do not stack")
        self.assertLess(bottoms[0], 100)
        self.read_notices(0)  # gone after a few seconds
        catch.process.terminate()
        catch.output()

    def test_notices_at_144_dpi_stack_as_many_as_fit_and_count_the_rest(self):
        # Each process reads the DPI as it starts: quipcatch alone gets 144.
        if not DESKTOP:
            self.skipTest("quipcatch's own notification windows are Windows'")
        desktop_key = ["HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"]
        subprocess.run([WINE, "reg", "add", *desktop_key, "/t", "REG_DWORD", "/d", "144"],
                       env=DESKTOP, check=True, capture_output=True, timeout=WAIT_LIMIT)
        try:
            catch = Catch("--notify", env=DESKTOP)
        finally:
            subprocess.run([WINE, "reg", "delete", *desktop_key], env=DESKTOP, check=True,
                           capture_output=True, timeout=WAIT_LIMIT)
        tall = b"".join(b"line %d\n" % n for n in range(30))
        reader, count_reader = self.watch_notices(3), self.watch_notices(1, "quipcatch")
        for _ in range(5):
            catch.udp(tall)
            catch.next_entry()
        # At 150 % a gap is 12 pixels, and three notices of eight lines fill
        # most of the 768 of the screen: the fourth and fifth messages are
        # counted, and the count comes once one has gone.
        notices = self.notices_of(reader)
        self.assertEqual([(right, labels[1].split(b"\n")[7:]) for _, labels, right, _, _
                          in notices], [(12, ["line 7\u2026".encode()])] * 3)
        self.assertEqual(notices[0][3], 12)
        [(_, labels, _, _, _)] = self.notices_of(count_reader)
        self.assertEqual(labels[1], b"2 more messages")
        catch.process.terminate()
        catch.output()

    def test_a_click_dismisses_a_notice_without_taking_the_focus(self):
        if not DESKTOP:
            self.skipTest("quipcatch's own notification windows are Windows'")
        catch = Catch("--notify", env=DESKTOP)
        clicked = self.start_reader("--click-notice", str(WAIT_LIMIT))
        catch.udp(b"click me")
        catch.next_entry()
        clicked.communicate(timeout=WAIT_LIMIT * 2)
        catch.process.terminate()
        catch.output()
        self.assertEqual(clicked.returncode, 0, {1: "no notice", 3: "it did not go",
                                                 4: "it took the foreground"}.get(
                                                     clicked.returncode))

    def test_a_flood_of_notification_windows_ends_with_a_count_of_the_rest(self):
        if not DESKTOP:
            self.skipTest("quipcatch's own notification windows are Windows'")
        catch = Catch("--notify", env=DESKTOP)
        reader, count_reader = self.watch_notices(4), self.watch_notices(1, "quipcatch")
        for n in range(10):
            catch.udp(b"message %d" % n)
        for _ in range(10):
            catch.next_entry()
        self.assertEqual([n[1][1] for n in self.notices_of(reader)],
                         [b"message %d" % n for n in range(4)])
        # The count comes once the four have gone.
        [(_, labels, _, _, _)] = self.notices_of(count_reader)
        self.assertEqual(labels[1], b"6 more messages")
        catch.process.terminate()
        catch.output()

    def test_notice_windows_outlive_the_stop_with_the_count_of_the_rest(self):
        # quipcatch's windows would go with it: it keeps them until the last
        # has had its time, the count of those that got none among them.
        if not DESKTOP:
            self.skipTest("quipcatch's own notification windows are Windows'")
        # A second Ctrl-C ends it at once, as Windows' own handler would.
        for stop in ("count", "Ctrl-C", "Ctrl-C twice"):
            with self.subTest(stop=stop):
                catch = Catch("--notify", *(("--count", "8") if stop == "count" else ()),
                              env=DESKTOP)
                reader = self.watch_notices(5)
                for n in range(8):
                    catch.udp(b"message %d" % n)
                for _ in range(8):
                    catch.next_entry()
                if stop != "count":
                    catch.process.send_signal(signal.SIGINT)
                notices = self.notices_of(reader)
                self.assertEqual(sorted(labels[1] for _, labels, *_ in notices),
                                 [b"4 more messages"] + [b"message %d" % n for n in range(4)])
                self.assertIsNone(catch.process.poll(), "ended with its notices showing")
                if stop == "Ctrl-C twice":
                    catch.process.send_signal(signal.SIGINT)
                    self.assertEqual(catch.output(), (PLATFORM.control_c_exit, []))
                    continue
                self.read_notices(0)
                self.assertEqual(catch.output(), (0, []))


class SystemEdges(QuipcatchCase):
    """What the system seldom does: descriptors, signals, slow outputs, resets, IPv6."""

    def test_out_of_descriptors_turns_senders_away_without_spinning(self):
        self.native_only()
        if SETUP.under_valgrind:
            self.skipTest("valgrind needs descriptors of its own")
        # Descriptors for the standard three, the two sockets and three senders.
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (8, 8))
        catch = Catch("--seconds", "6", preexec_fn=limit)
        senders = [catch.tcp(b"%d" % n, close=False) for n in range(6)]
        time.sleep(3)
        self.assertLess(cpu_seconds(catch.process.pid), 1.0)
        for sender in senders:
            sender.close()
        status, lines = catch.output()
        self.assertEqual(status, 0)
        messages = tcp_messages(parse_entry(line, with_sender=True) for line in lines)
        self.assertEqual(sorted(text for text, _ in messages.values()),
                         [b"%d" % n for n in range(6)])
        self.assertEqual(catch.errors.count(b"cannot take a tcp sender: "), 1, catch.errors)

    def test_a_stop_short_of_descriptors_tells_of_the_senders_it_did_not_take(self):
        # Three senders hold the descriptors it has left; ten more send their
        # messages whole and close, which the system keeps in the listen
        # queue: at the stop, a line says how many it did not take.
        self.native_only()
        if SETUP.under_valgrind:
            self.skipTest("valgrind needs descriptors of its own")
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (8, 8))
        catch = Catch(preexec_fn=limit)
        holding = [catch.tcp(close=False) for _ in range(3)]
        for n in range(10):
            catch.tcp(b"message %d" % n)
        time.sleep(0.5)
        catch.process.send_signal(signal.SIGINT)
        status, lines = catch.output()
        for sender in holding:
            sender.close()
        self.assertEqual(status, 0)
        shown = [text for text, _ in tcp_messages(parse_entry(line, with_sender=True)
                                                  for line in lines).values()]
        told = re.search(rb"quipcatch: tcp senders not shown at the stop: (\d+) \(still waiting "
                         rb"to be taken\)", catch.errors)
        self.assertTrue(told, catch.errors)
        self.assertEqual(len([text for text in shown if text]) + int(told.group(1)), 10)

    def test_a_limit_on_its_memory_is_a_failure_said_never_an_abort(self):
        # Under an address-space limit (ulimit -v, prlimit --as), quipcatch
        # starts the lanes it has memory for, or fails as it fails anywhere,
        # status 1 and the system's text: never an abort.
        self.native_only()
        if SETUP.under_valgrind or SETUP.under_address_sanitizer or SETUP.under_thread_sanitizer:
            self.skipTest("the checker's own memory needs more room than the limits")
        for mebibytes in (4, 16, 64, 256, 400):
            with self.subTest(mebibytes=mebibytes):
                limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (mebibytes << 20,) * 2)
                process = subprocess.Popen(COMMAND + ["-p", "0", "--seconds", "1"],
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, preexec_fn=limit)
                Catch.started.append(process)
                first = process.stderr.readline()
                listening = re.match(rb"quipcatch: listening on \S+ port (\d+), ", first)
                if listening:
                    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                        sender.sendto(b"under a limit", ("127.0.0.1", int(listening.group(1))))
                shown, errors = process.communicate(timeout=WAIT_LIMIT)
                if listening:
                    self.assertEqual((process.returncode, errors), (0, b""))
                    self.assertTrue(shown.endswith(b" bytes: under a limit\n"), shown)
                else:
                    self.assertEqual(process.returncode, 1, first + errors)
                    self.assertRegex(first + errors, rb"^quipcatch: cannot [^\n]*: "
                                     + re.escape(system_text(errno.ENOMEM)) + rb"\n$")

    def test_under_a_limit_on_its_memory_the_lanes_leave_room_for_their_lines(self):
        # Under each of these limits one socket alone shows the largest
        # datagrams in JSON: the lanes that start beside it must leave the
        # room their lines take, so that senders at once are shown too,
        # never 'cannot show datagrams'.
        self.native_only()
        if SETUP.under_valgrind or SETUP.under_address_sanitizer or SETUP.under_thread_sanitizer:
            self.skipTest("the checker's own memory needs more room than the limits")
        message = b"\xff" * 65000
        for mebibytes in (24, 32, 64, 128):
            with self.subTest(mebibytes=mebibytes):
                limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (mebibytes << 20,) * 2)
                catch = Catch("--json", preexec_fn=limit)
                senders = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(16)]
                for _ in range(8):
                    for sender in senders:
                        sender.sendto(message, ("127.0.0.1", catch.port))
                for sender in senders:
                    sender.close()
                catch.process.send_signal(signal.SIGINT)
                status, lines = catch.output()
                told = re.sub(rb"quipcatch: the system dropped \d+ datagrams?( in all)? \(its "
                              rb"buffer was full\)\n", b"", catch.errors)
                self.assertEqual((status, told), (0, b""))
                self.assertTrue(lines)
                for line in lines:
                    self.assertEqual(base64.b64decode(json.loads(line)["base64"]), message)

    def test_serves_senders_at_any_descriptor_number(self):
        self.native_only()
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 1200:
            self.skipTest("descriptors are limited to %d here" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 1200), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        # Every descriptor from 3 to 1102 taken, so that quipcatch's own come after them.
        opened = []
        while not opened or opened[-1] < 1102:
            opened.append(os.open(os.devnull, os.O_RDONLY))
        try:
            catch = Catch("--count", "2", pass_fds=[fd for fd in range(3, 1103) if is_open(fd)])
        finally:
            for descriptor in opened:
                os.close(descriptor)
        catch.udp(b"datagram")
        catch.tcp(b"stream")
        self.assertEqual(sorted(entry[4] for entry in catch.entries()), [b"datagram", b"stream"])

    def test_what_came_before_a_stop_is_shown(self):
        self.native_only()
        # A closed terminal (SIGHUP) stops it as Ctrl-C and SIGTERM do.
        for stop in ("count", "SIGINT", "SIGTERM", "SIGHUP"):
            with self.subTest(stop):
                catch = Catch(*(["--count", "1"] if stop == "count" else []))
                held = catch.tcp(b"[", close=False)
                self.assertEqual(catch.next_entry()[3], b"continuing")
                # Paused, so that the bytes and the stop come in one wake-up.
                catch.process.send_signal(signal.SIGSTOP)
                held.sendall(b"came before the stop")
                datagrams = [b"queued %d" % i for i in range(50)]
                if stop == "count":
                    catch.udp(b"the last message")
                else:
                    # From one sender, whose lines keep their order.
                    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                        for datagram in datagrams:
                            sender.sendto(datagram, (catch.address, catch.port))
                    catch.process.send_signal(getattr(signal, stop))
                time.sleep(0.2)
                catch.process.send_signal(signal.SIGCONT)
                entries = catch.entries()
                held.close()
                if stop == "count":
                    # The count's message alone, and a word of what was left.
                    self.assertEqual(entries, [(b"udp", b"16", None, None, b"the last message")])
                    self.assertEqual(catch.errors, b"quipcatch: 1 connection still open: "
                                                   b"20 bytes not shown\n")
                    continue
                self.assertIn((b"tcp", b"20", None, b"stopped", b"came before the stop"), entries)
                # Every datagram the system took before the stop.
                self.assertEqual([entry[4] for entry in entries if entry[0] == b"udp"], datagrams)

    def test_a_stop_while_its_output_is_held_up_ends_well(self):
        # A pager that has paused: quipcatch waits in a write when the stop
        # request comes, and ends as asked once the reader goes on. A sender
        # that connected before the output was held up, or while it was
        # (the system took it, quipcatch had not), is shown at the stop.
        self.native_only()
        for connects_first in (True, False):
            with self.subTest(connects_first=connects_first):
                read_end, write_end = os.pipe()
                catch = Catch(stdout=write_end)
                os.close(write_end)
                with os.fdopen(read_end, "rb") as output:
                    if connects_first:
                        held = catch.tcp(b"held", close=False)
                    for _ in range(200):  # far more than the pipe holds
                        catch.udp(b"x" * 1000)
                    time.sleep(0.5)
                    if not connects_first:
                        held = catch.tcp(b"held", close=False)
                    # What it sends last is shown at the stop, whether or
                    # not its first bytes were shown as a pause (the
                    # datagrams' lanes may have left the loop free to show
                    # them).
                    held.sendall(b" and more")
                    catch.process.send_signal(signal.SIGINT)
                    time.sleep(0.5)
                    shown = output.read()
                held.close()
                status, errors = catch.failure()
                self.assertEqual((status, errors), (0, b""))
                # Its last entry, the held connection's, told of the stop.
                self.assertRegex(shown.splitlines()[-1],
                                 rb" tcp \S+ \d+ bytes \(stopped\): (held)? and more$")

    def test_a_stop_tells_of_every_datagram_it_does_not_show(self):
        # Its output held up, quipcatch takes no datagrams once its writer
        # holds all it may (256 KiB of lines a lane); its buffers fill and
        # the system drops the rest. At the stop it shows some of those
        # waiting, all queued before the first drop, so that none of them
        # carries the system's count: the total is asked of the sockets.
        # Where more wait than a stop shows (a buffer of 8 MiB holds some
        # 10,000), or more come while it writes, a line says how many were
        # not shown: every datagram sent is shown, dropped or counted there.
        # Four senders, so that several of its sockets drop some, each
        # counted apart.
        self.native_only()
        if not listener.network_is_private:
            self.skipTest("the system's count of drops here is every program's")
        sent = 4 * 30000
        read_end, write_end = os.pipe()
        catch = Catch(stdout=write_end)
        os.close(write_end)
        before = udp_receive_buffer_errors()
        senders = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(4)]
        for n in range(sent // 4):  # far more than the pipe, the writer and a buffer hold
            for sender in senders:
                sender.sendto(b"datagram %05d" % n, (catch.address, catch.port))
        for sender in senders:
            sender.close()
        catch.process.send_signal(signal.SIGINT)
        with os.fdopen(read_end, "rb") as output:
            shown = len(output.read().splitlines())
        status, errors = catch.failure()
        dropped = udp_receive_buffer_errors() - before
        self.assertEqual(status, 0)
        self.assertGreater(dropped, 0)
        *before, total = errors.splitlines()
        self.assertEqual(total, b"quipcatch: the system dropped %d datagrams in all (its buffer "
                                b"was full)" % dropped)
        # The drops told while it ran (a lane's writer may hold its lines
        # while the loop goes on), and the stop's count of those not shown:
        # none where the stop showed all that was not dropped (under
        # valgrind, say).
        left = []
        for line in before:
            if not re.fullmatch(rb"quipcatch: the system dropped \d+ datagrams? \(its buffer was "
                                rb"full\)", line):
                found = re.fullmatch(rb"quipcatch: datagrams not shown at the stop: (\d+) \(past "
                                     rb"the 4096 a socket it shows, or come while it wrote\)", line)
                self.assertTrue(found, errors)
                left.append(int(found.group(1)))
        self.assertLessEqual(len(left), 1, errors)
        self.assertEqual(shown + dropped + sum(left), sent, errors)

    def test_drops_are_told_once_a_held_up_output_goes_on(self):
        # As above, but the reader goes on before any stop: quipcatch empties
        # its sockets, and since no datagram it took carries the drops (all
        # were queued before them), it asks each emptied socket: the drops
        # are told while it runs.
        self.native_only()
        read_end, write_end = os.pipe()
        catch = Catch(stdout=write_end)
        os.close(write_end)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            for n in range(60000):  # far more than the pipe, the writer and a buffer hold
                sender.sendto(b"datagram %05d" % n, (catch.address, catch.port))
        with os.fdopen(read_end, "rb") as output:
            reader = threading.Thread(target=output.read, daemon=True)
            reader.start()
            told = catch.next_line_told()
            catch.process.send_signal(signal.SIGINT)
            reader.join(WAIT_LIMIT)
        self.assertEqual(catch.failure()[0], 0)
        self.assertRegex(told, rb"^quipcatch: the system dropped \d+ datagrams "
                               rb"\(its buffer was full\)\n$")

    def test_drops_are_told_while_a_flood_outruns_a_slow_reader(self):
        # A reader far slower than the sender: quipcatch's socket is never
        # empty, so that it learns the drops from the datagrams, each of
        # which carries the system's count of the moment it was queued, and
        # tells them while the flood lasts. A buffer of a few thousand
        # datagrams: more than a wake-up takes (1024), so that it never
        # empties, and few enough to be soon taken.
        self.native_only()
        read_end, write_end = os.pipe()
        catch = Catch("--buffer", "1000000", stdout=write_end)
        os.close(write_end)
        flooding = threading.Event()
        flooding.set()

        def flood():
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                for n in itertools.count():
                    if not flooding.is_set():
                        return
                    sender.sendto(b"datagram %08d" % n, (catch.address, catch.port))

        def read_slowly(output):
            while flooding.is_set() and output.read1(4096):  # some 1,600 lines a second
                time.sleep(0.05)
            output.read()

        with os.fdopen(read_end, "rb") as output:
            workers = [threading.Thread(target=flood, daemon=True),
                       threading.Thread(target=read_slowly, args=(output,), daemon=True)]
            for worker in workers:
                worker.start()
            try:
                told = catch.next_line_told()
            finally:
                flooding.clear()
                workers[0].join(WAIT_LIMIT)
                catch.process.send_signal(signal.SIGINT)
                workers[1].join(WAIT_LIMIT)
        self.assertEqual(catch.failure()[0], 0)
        self.assertRegex(told, rb"^quipcatch: the system dropped \d+ datagrams "
                               rb"\(its buffer was full\)\n$")

    def test_a_second_stop_ends_it_at_once_while_its_output_is_held_up(self):
        # Nobody reads: the first request keeps the drain, which waits in a
        # write; the second ends quipcatch by the signal, as if unhandled.
        self.native_only()
        if SETUP.under_thread_sanitizer:
            self.skipTest("ThreadSanitizer holds the signal back while the loop waits for a lane")
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(stop.name):
                read_end, write_end = os.pipe()
                catch = Catch(stdout=write_end)
                os.close(write_end)
                try:
                    for _ in range(1000):  # far more than the pipe holds
                        catch.udp(b"x" * 300)
                    time.sleep(0.5)
                    catch.process.send_signal(stop)
                    time.sleep(0.5)
                    self.assertIsNone(catch.process.poll(), "the first request ended it")
                    catch.process.send_signal(stop)
                    self.assertEqual(catch.process.wait(timeout=WAIT_LIMIT), -stop)
                finally:
                    catch.process.kill()
                    catch.process.stderr.close()
                    os.close(read_end)

    def test_waits_for_a_non_blocking_output(self):
        self.native_only()
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        os.set_blocking(write_end, False)
        catch = Catch("--count", "100", stdout=write_end)
        os.close(write_end)
        for n in range(100):  # some 7 KiB of entries
            catch.udp(b"message %d" % n)
        time.sleep(0.5)  # the reader comes late
        with os.fdopen(read_end, "rb") as output:
            shown = output.read()
        status, errors = catch.failure()
        self.assertEqual((status, errors), (0, b""))
        self.assertEqual(len(shown.splitlines()), 100)

    def test_a_reset_connection_is_marked(self):
        if WINE:
            self.skipTest("Wine reports a reset connection as closed")
        catch = Catch("--count", "1")
        sender = catch.tcp(b"before the reset", close=False)
        self.assertEqual(catch.next_entry()[3], b"continuing")
        sender.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sender.close()
        self.assertEqual(catch.entries(), [(b"tcp", b"0", None, b"reset", b"")])

    def test_listens_on_ipv6_where_asked(self):
        if not ipv6_loopback():
            self.skipTest("no IPv6 loopback here")
        # ::1, and an IPv4 address written the IPv6 way, which takes IPv4
        # senders as "::" does (shown as IPv4).
        for address, sender, shown in (("::1", "::1", rb"\[::1\]"),
                                       ("::ffff:127.0.0.1", "127.0.0.1", rb"127\.0\.0\.1")):
            with self.subTest(address):
                catch = Catch("-a", address, "--count", "2", address=sender)
                catch.udp(b"over udp")
                catch.tcp(b"over tcp")
                entries = catch.entries(with_sender=True)
                self.assertEqual([(e[0], e[5]) for e in entries],
                                 [(b"udp", b"over udp"), (b"tcp", b"over tcp")])
                for entry in entries:
                    self.assertRegex(entry[1], shown + rb":\d+$")


class Options(QuipcatchCase):
    """The command line: its mistakes, help and version, and the listening port."""

    def test_port_in_use(self):
        # A port named with -p is not tried again (only one the system picks
        # is): the failure names the transport that holds it. A datagram port
        # that its holder shares (SO_REUSEPORT, a POSIX matter) is held too:
        # quipcatch's sockets share the port among themselves, with nobody else.
        # A live listener that, like quipcatch's own, listens past closed
        # connections (SO_REUSEADDR) holds its port too.
        cases = [("udp", socket.SOCK_DGRAM, False), ("tcp", socket.SOCK_STREAM, False),
                 ("tcp", socket.SOCK_STREAM, True)]
        if not WINE:
            cases.append(("udp", socket.SOCK_DGRAM, True))
        for transport, kind, shared in cases:
            with self.subTest(transport, shared=shared), socket.socket(socket.AF_INET,
                                                                        kind) as taken:
                if shared:
                    taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT
                                     if kind == socket.SOCK_DGRAM else socket.SO_REUSEADDR, 1)
                taken.bind(("127.0.0.1", 0))
                if kind == socket.SOCK_STREAM:
                    taken.listen()
                port = taken.getsockname()[1]
                result = subprocess.run(COMMAND + ["-p", str(port), "--seconds", "1"],
                                        capture_output=True, timeout=WAIT_LIMIT)
                self.assertEqual(result.returncode, 1)
                # Its own line ends once, after the system's text.
                self.assertEqual(result.stderr, PLATFORM.output(
                    b"quipcatch: cannot listen over %s on 127.0.0.1:%d: %s\n"
                    % (transport.encode(), port, system_text(PLATFORM.address_in_use))))
        if WINE:
            return
        # The other way round: while quipcatch listens, a program that binds
        # its datagram port is refused, whether or not it asks to share the
        # port by SO_REUSEADDR (only one of the same user asking for
        # SO_REUSEPORT could join).
        catch = Catch()
        for share in (False, True):
            with self.subTest("bound while it listens", reuse_address=share), socket.socket(
                    socket.AF_INET, socket.SOCK_DGRAM) as late:
                late.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, share)
                with self.assertRaises(OSError) as refused:
                    late.bind((catch.address, catch.port))
                self.assertEqual(refused.exception.errno, errno.EADDRINUSE)
        catch.process.send_signal(signal.SIGINT)
        self.assertEqual(catch.output(), (0, []))

    def test_bad_options(self):
        cases = [(["--count"], b"missing value for --count"),
                 (["--frobnicate", "1"], b"unknown option: --frobnicate"),
                 (["--frobnicate=1"], b"unknown option: --frobnicate"),
                 (["--json=yes"], b"--json takes no value"),
                 (["--count=x"], b"bad value for --count: x"),
                 (["--count="], b"bad value for --count: "),
                 # Only a long option takes its value after an equals sign.
                 (["-p=5"], b"unknown option: -p=5")]
        bad_values = {
            "-a": ["localhost", "127.1", "", "::1%lo", "127.0.0.1:80", "1.2.3.4.5"],
            "-p": ["x", "-1", "65536", "80.0", "+80", " 80"],
            "--count": ["1.9", "0x10", "1e1", "2x", "-1", "0", "", "99999999999999999999",
                        "1000000000001"],
            "--max-bytes": ["1.5", "1e3", "0", "1073741825"],
            "--seconds": ["1e9999", "nan", "inf", "-1", "1e3", "0", "1.", "0x1p3", "",
                          "1000000000.5"],
            "--idle": ["nan", "-0.5", "1,5", "1000000001"],
            "--text": ["latin-1", "UTF-8", ""],
            "--buffer": ["0", "-1", "1.5", "8M", "0x100", "2147483648", ""],
        }
        for option, values in bad_values.items():
            cases += [([option, value], b"bad value for %s: %s" % (option.encode(), value.encode()))
                      for value in values]
        for options, reason in cases:
            with self.subTest(options=options):
                result = subprocess.run(COMMAND + options, capture_output=True,
                                        timeout=WAIT_LIMIT)
                expected = PLATFORM.output(
                    b"quipcatch: %s\nTry 'quipcatch --help' for more information.\n" % reason)
                if (result.returncode, result.stderr) != (2, expected):
                    self.fail("exit %d, standard error %r%s" % (
                        result.returncode, result.stderr, wine_diagnosis(COMMAND + options)))

    def test_says_where_the_system_keeps_less_buffer_than_asked(self):
        # What the system grants is what it grants a socket of the test's
        # own for the same ask (under Wine, Winsock's).
        for asked in (2147483647, 100000, None):
            with self.subTest(asked=asked):
                granted = PLATFORM.granted_datagram_buffer(asked or 8 << 20)
                catch = Catch("--count", "1", *(["--buffer", str(asked)] if asked else []))
                catch.udp(b"hello")
                self.assertEqual(len(catch.entries()), 1)
                told = (b"quipcatch: the system keeps at most %s bytes of datagrams "
                        b"(net.core.rmem_max); a longer burst may lose some\n"
                        % f"{granted:,}".encode()) if granted < (asked or 8 << 20) else b""
                self.assertEqual(catch.errors, PLATFORM.output(told))

    def test_reads_the_command_line_as_typed(self):
        # Windows' ANSI arguments would take fullwidth digits for ASCII ones
        # ("best fit"): quipcatch.exe reads the Unicode command line instead.
        cases = [(["--count", "\uff11\uff12"], "--count: \uff11\uff12"),
                 (["-a", "\uff11\uff12\uff17.0.0.1"], "-a: \uff11\uff12\uff17.0.0.1")]
        for options, reason in cases:
            with self.subTest(options=options):
                result = subprocess.run(COMMAND + options + ["--seconds", "1"],
                                        capture_output=True, timeout=WAIT_LIMIT,
                                        env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual((result.returncode, result.stderr), (2, PLATFORM.output(
                    ("quipcatch: bad value for %s\nTry 'quipcatch --help' for more "
                     "information.\n" % reason).encode())))

    def test_long_options_take_a_value_after_an_equals_sign(self):
        catch = Catch("--count=1", "--max-bytes=3")
        catch.udp(b"hello")
        self.assertEqual(catch.entries(), [(b"udp", b"5", b"3", None, b"hel")])

    def test_help_the_manual_and_the_readme_name_the_same_options(self):
        def names(text):
            return re.findall(r"\[(--?[a-z-]+)", text)

        help_text = subprocess.run(COMMAND + ["--help"], capture_output=True,
                                   timeout=WAIT_LIMIT).stdout.decode()
        synopsis = help_text[:help_text.index("\nReceives")]
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        with open(os.path.join(source, "man", "quipcatch.1.in")) as page:
            manual = page.read()
        manual = manual[manual.index(".SH SYNOPSIS"):manual.index(".SH DESCRIPTION")]
        manual_names = re.findall(r"^\.(?:OP|B) (\\-\\?-?[a-z\\-]+)", manual, re.M)
        with open(os.path.join(source, "README.md")) as readme:
            usage = re.search(r"```\n(quipcatch \[.*?)```", readme.read(), re.S).group(1)
        self.assertEqual([name.replace("\\", "") for name in manual_names], names(synopsis))
        self.assertEqual(names(usage), names(synopsis))
        self.assertIn("--version", names(synopsis))  # the synopsis was found

    def test_help_and_version(self):
        for option, start in (("--help", b"usage: quipcatch"), ("/?", b"usage: quipcatch"),
                              ("-?", b"usage: quipcatch"), ("--version", b"quipcatch ")):
            with self.subTest(option):
                result = subprocess.run(COMMAND + [option], capture_output=True,
                                        timeout=WAIT_LIMIT)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(result.stdout.startswith(start), result.stdout)
                with open("/dev/full", "wb") as full:
                    unwritten = subprocess.run(COMMAND + [option], stdout=full,
                                               stderr=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                self.assertEqual(unwritten.returncode, 1)


def datagram_sockets_on(port):
    """How many of this network's IPv4 datagram sockets are bound to the
    port (Linux)."""
    with open("/proc/net/udp") as table:
        return sum(line.split()[1].endswith(":%04X" % port) for line in list(table)[1:])


def udp_receive_buffer_errors():
    """The datagrams this network's system has dropped for want of room in
    a socket's buffer (Linux, over IPv4), so far."""
    with open("/proc/net/snmp") as counters:
        names, values = [line.split() for line in counters if line.startswith("Udp:")]
    return int(values[names.index("RcvbufErrors")])


def is_open(descriptor):
    try:
        os.fstat(descriptor)
        return True
    except OSError:
        return False


def glib_unescaped(body):
    """A notify-send body as GLib's g_strcompress() leaves it."""
    named = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"b": b"\b", b"f": b"\f", b"v": b"\v"}
    out, at = b"", 0
    while at < len(body):
        if body[at:at + 1] == b"\\" and at + 1 < len(body):
            following = body[at + 1:at + 2]
            out += named.get(following, following)
            at += 2
        else:
            out += body[at:at + 1]
            at += 1
    return out.replace(b"&lt;", b"<").replace(b"&gt;", b">").replace(b"&amp;", b"&")


def wine_diagnosis(command):
    """Under Wine, what Wine itself says when it runs the command again with
    its own error and exception channels on: why a case failed where the
    program said nothing."""
    if not WINE:
        return ""
    again = subprocess.run(command, capture_output=True, timeout=WAIT_LIMIT,
                           env=dict(os.environ, WINEDEBUG="err+all,+seh"))
    return "; run again with WINEDEBUG=err+all,+seh: exit %d, standard error %r" % (
        again.returncode, again.stderr[-4000:])


def system_text(number):
    """The platform's text for the number, without its line end."""
    return PLATFORM.text(number).rstrip(b"\r\n")


if __name__ == "__main__":
    SETUP = read_command_line(optional=["--box-reader", "--console-reader", "--display-file"])
    COMMAND, WINE, PLATFORM = SETUP.command, SETUP.wine, SETUP.platform
    DESKTOP = None  # the environment in which Wine's windows show
    if SETUP.options.display_file:
        with open(SETUP.options.display_file) as display:
            DESKTOP = dict(os.environ, DISPLAY=display.read().strip())
    run_tests(SETUP.unittest_argv)
