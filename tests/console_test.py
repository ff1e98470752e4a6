#!/usr/bin/env python3
"""End-to-end tests of the console program as a user runs it: the native
binary, or the .exe under Wine, sending to a receiver on 127.0.0.1.

usage: console_test.py PROGRAM [--wine WINE --probe PLATFORM_PROBE_EXE
                               --console-reader CONSOLE_READER_EXE --quipcatch QUIPCATCH_EXE]
                       [--valgrind VALGRIND] [--short-send SHORT_SEND_LIBRARY]
"""

import contextlib
import errno
import os
import socket
import subprocess
import tempfile
import time
import tty
import unittest

from listener import WAIT_LIMIT, Listener, default_port_listener, free_port
from runner import run_tests
from platforms import read_command_line

HELP = (b"\nSyntax: quipcast [-T] [-H host] [-P port] [-p prefix]\n"
        b"\tSends each input line as a separate message, with optional prefix.\n"
        b"\nSyntax: quipcast text\n\tSends single text message.\n\n")
LARGEST_DATAGRAM = 65507
# Refused by the resolver on the spot: a first label over 63 characters.
UNRESOLVABLE = "x" * 64 + ".invalid"
# Every byte that neither platform's text mode reads as special.
LINE_BYTES = bytes(b for b in range(256) if b not in b"\n\r\x1a")


def per_platform(posix, win32):
    return {"posix": posix, "win32": win32}


# Each case: arguments ({port} is the receiver's; without it, the receiver
# listens on the default port), standard input, the transport the receiver
# listens on, and what must come out.
SENDS = [
    dict(name="one text from words", args=["-P", "{port}", "hello", "big world"],
         received=[b"hello big world"]),
    # No {port}: these go to the default port, 12001.
    dict(name="a sole /? with more is text", args=["/?", "more"], received=[b"/? more"]),
    dict(name="no arguments relays to the default receiver", args=[],
         stdin=b"to 127.0.0.1:12001\n", received=[b"to 127.0.0.1:12001"]),
    dict(name="text over tcp", transport="tcp",
         args=["-T", "-P", "{port}", "hi", "there"], received=[b"hi there"]),
    dict(name="host by name", args=["-H", "localhost", "-P", "{port}", "named"],
         received=[b"named"]),
    dict(name="lines with a prefix", args=["-P", "{port}", "-p", "tag: "],
         stdin=b"one\r\ntwo",
         received=per_platform([b"tag: one\r", b"tag: two"], [b"tag: one", b"tag: two"])),
    dict(name="lines over tcp run together", transport="tcp",
         args=["-T", "-P", "{port}"], stdin=b"a\nb\n", received=[b"ab"]),
    dict(name="prefix over tcp", transport="tcp", args=["-T", "-P", "{port}", "-p", "p>"],
         stdin=b"x\ny", received=[b"p>xp>y"]),
    dict(name="empty line, empty prefix", args=["-P", "{port}"], stdin=b"\n\n",
         received=[b"", b""]),
    dict(name="empty line is the prefix", args=["-P", "{port}", "-p", "pre"], stdin=b"\n",
         received=[b"pre"]),
    dict(name="empty input over udp sends nothing", args=["-P", "{port}"], stdin=b"",
         received=[]),
    dict(name="empty input over tcp still connects", transport="tcp",
         args=["-T", "-P", "{port}"], stdin=b"", received=[b""]),
    dict(name="zero bytes and lone carriage returns", args=["-P", "{port}"],
         stdin=b"a\x00b\rc\n\x00\n\r\r\n",
         received=per_platform([b"a\x00b\rc", b"\x00", b"\r\r"], [b"a\x00b\rc", b"\x00", b"\r"])),
    dict(name="ctrl-z ends redirected input on windows", args=["-P", "{port}"],
         stdin=b"one\ntwo\x1athree\n",
         received=per_platform([b"one", b"two\x1athree"], [b"one", b"two"])),
    dict(name="largest datagram", args=["-P", "{port}", "-p", "pp"],
         stdin=b"y" * (LARGEST_DATAGRAM - 2) + b"\nz\n",
         received=[b"pp" + b"y" * (LARGEST_DATAGRAM - 2), b"ppz"]),
    dict(name="a line longer than a block over tcp", transport="tcp",
         args=["-T", "-P", "{port}", "-p", "<"],
         stdin=LINE_BYTES * 8000 + b"\nend",
         received=[b"<" + LINE_BYTES * 8000 + b"<end"]),
]


def run(args, stdin=b"", preexec_fn=None, env=None):
    return subprocess.run(COMMAND + args, input=stdin, capture_output=True,
                          timeout=WAIT_LIMIT, preexec_fn=preexec_fn, env=env)


def with_port(args, port):
    return [a.replace("{port}", str(port)) for a in args]


# Runs a command with /dev/log on a socket of the test's: a private /dev that
# holds it and the real /dev/null, in a mount namespace of the command's own.
PRIVATE_DEV = """set -e
dev=$1; shift
mount --bind /dev/null "$dev/null"
mount --bind "$dev" /dev
"""


def run_with_private_syslog(args, stdin, exec_line):
    """Runs the program as exec_line starts it ("$@" is its command), and
    returns the result and the messages sent to syslog meanwhile. Skips the
    test where this system makes no mount namespace for it."""
    as_root = [] if os.geteuid() == 0 else ["--map-root-user"]
    unshare = ["unshare", "--mount", "--propagation", "private", *as_root]
    if subprocess.run(unshare + ["true"], capture_output=True).returncode != 0:
        raise unittest.SkipTest("no mount namespace to be had here")
    with tempfile.TemporaryDirectory() as folder:
        dev = os.path.join(folder, "dev")
        os.mkdir(dev)
        open(os.path.join(dev, "null"), "w").close()
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as log:
            log.bind(os.path.join(dev, "log"))
            result = subprocess.run(
                unshare + ["sh", "-c", PRIVATE_DEV + exec_line, "sh", dev, *COMMAND, *args],
                input=stdin, capture_output=True, timeout=WAIT_LIMIT)
            log.setblocking(False)
            logged = []
            with contextlib.suppress(BlockingIOError):
                while True:
                    logged.append(log.recv(1 << 16))
    return result, logged


class ConsoleProgram(unittest.TestCase):
    def expect_failure(self, result, text):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, PLATFORM.output(text + b"\n"))

    def test_sends_exactly_the_bytes(self):
        for case in SENDS:
            with self.subTest(case["name"]):
                received = case["received"]
                if isinstance(received, dict):
                    received = received[PLATFORM.name]
                transport = case.get("transport", "udp")
                names_port = any("{port}" in a for a in case["args"])
                with (Listener(transport) if names_port
                      else default_port_listener(transport)) as receiver:
                    result = run(with_port(case["args"], receiver.port), case.get("stdin", b""))
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, b"", b""))
                    self.assertEqual(receiver.messages(), received)

    def test_help(self):
        result = run(["/?"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, PLATFORM.output(HELP), b""))

    def test_udp_where_nobody_listens_succeeds(self):
        result = run(["-P", str(free_port(socket.SOCK_DGRAM))], b"one\ntwo\nthree\n" * 50)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_failures_before_any_input_is_read(self):
        # Standard input stays open and empty: reading it would never end.
        cases = [
            (["-T", "-P", str(free_port())], PLATFORM.text(PLATFORM.refused)),
            (["-T", "-P", str(free_port()), "text"], PLATFORM.text(PLATFORM.refused)),
            (["-H", UNRESOLVABLE], PLATFORM.resolver_failure_text(UNRESOLVABLE, 12001)),
            (["-T", "-H", UNRESOLVABLE, "-P", "80", "hi"],
             PLATFORM.resolver_failure_text(UNRESOLVABLE, 80)),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                process = subprocess.Popen(COMMAND + args, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    stdout, stderr = process.communicate(timeout=WAIT_LIMIT)
                finally:
                    process.kill()
                    process.stdin.close()
                self.expect_failure(subprocess.CompletedProcess(args, process.returncode,
                                                                stdout, stderr), text)

    def test_line_too_long_for_a_datagram_is_reported_after_the_rest(self):
        with Listener("udp") as receiver:
            result = run(["-P", str(receiver.port), "-p", "pp"],
                         b"first\n" + b"y" * (LARGEST_DATAGRAM - 1) + b"\nlast\n" + b"z" * 200000)
            self.assertEqual(receiver.messages(), [b"ppfirst", b"pplast"])
        self.expect_failure(result, PLATFORM.text(PLATFORM.too_long))

    def test_partial_sends_are_completed(self):
        library = SETUP.options.short_send
        if library is None:
            self.skipTest("partial sends are forced with LD_PRELOAD, natively")
        lines = b"".join(b"line %d\n" % n for n in range(2000)) + LINE_BYTES * 1000 + b"\nend"
        with tempfile.TemporaryDirectory() as folder, Listener("tcp") as receiver:
            record = os.path.join(folder, "shortened")
            # The sanitizers' runtime would insist on coming first.
            asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                  "verify_asan_link_order=0"]))
            env = dict(os.environ, LD_PRELOAD=library, QUIPCAST_SHORT_SENDS=record,
                       ASAN_OPTIONS=asan_options)
            result = run(["-T", "-P", str(receiver.port), "-p", ">"], lines, env=env)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            expected = b"".join(b">" + line for line in lines.split(b"\n"))
            self.assertEqual(receiver.messages(), [expected])
            with open(record) as shortened:
                self.assertGreaterEqual(int(shortened.read()), 2000)

    def test_connection_reset_ends_the_relay(self):
        with Listener("tcp", read_limit=100000) as receiver:
            result = run(["-T", "-P", str(receiver.port)], b"line of the log\n" * 1000000)
            received = receiver.messages()
        self.assertEqual(result.returncode, 1)
        self.assertIn(result.stderr, [PLATFORM.output(PLATFORM.text(n) + b"\n")
                                      for n in PLATFORM.connection_lost])
        self.assertEqual(len(received), 1)

    def test_connection_reset_ends_the_relay_at_once(self):
        # With its input still open: the relay reads no further.
        read_end, write_end = os.pipe()
        with Listener("tcp", read_limit=1000) as receiver:
            relay = subprocess.Popen(COMMAND + ["-T", "-P", str(receiver.port)], stdin=read_end,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(read_end)
            try:
                with contextlib.suppress(BrokenPipeError):
                    for _ in range(200):
                        os.write(write_end, b"line of the log\n" * 100)
                        if relay.poll() is not None:
                            break
                        time.sleep(0.01)
                status = relay.wait(timeout=WAIT_LIMIT)
            finally:
                relay.kill()
                os.close(write_end)
        self.assertEqual(status, 1)

    def test_standard_streams_closed_at_start(self):
        if PLATFORM.name != "posix":
            self.skipTest("descriptors are a POSIX matter")
        if UNDER_VALGRIND:
            self.skipTest("valgrind opens descriptors of its own in the closed ones' place")
        close = lambda *descriptors: lambda: [os.close(d) for d in descriptors]
        with Listener("tcp") as receiver:
            result = run(["-T", "-P", str(receiver.port)], preexec_fn=close(0))
            self.assertEqual(receiver.messages(), [b""])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        # The socket would be descriptor 2, and the failure text a datagram;
        # instead the text must reach syslog, the last resort.
        with Listener("udp") as receiver:
            stdin = b"a\n" + b"y" * (LARGEST_DATAGRAM + 1) + b"\nb\n"
            result, logged = run_with_private_syslog(
                ["-P", str(receiver.port)], stdin, "exec \"$@\" 2>&-")
            self.assertEqual(receiver.messages(), [b"a", b"b"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(logged), 1)
        self.assertRegex(logged[0], rb"^<11>.* quipcast\[\d+\]: ")
        self.assertTrue(logged[0].endswith(b": " + PLATFORM.text(PLATFORM.too_long)), logged)

    def test_a_read_error_reports_the_first_failure_and_sends_no_cut_line(self):
        # A terminal that goes away mid-line: the bytes read so far are no
        # line, and the failure reported is the run's first, the oversized
        # line, not the read error after it.
        if PLATFORM.name != "posix":
            self.skipTest("a terminal that goes away is a POSIX matter")
        primary, secondary = os.openpty()
        tty.setraw(secondary)
        with Listener("udp") as receiver:
            relay = subprocess.Popen(COMMAND + ["-P", str(receiver.port)], stdin=secondary,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            os.close(secondary)
            try:
                for block in (b"first\n", b"y" * (LARGEST_DATAGRAM + 1) + b"\n", b"cut sho"):
                    os.write(primary, block)
                time.sleep(0.5)  # read, before the terminal goes
                os.close(primary)
                stdout, stderr = relay.communicate(timeout=WAIT_LIMIT)
            finally:
                relay.kill()
            self.assertEqual(receiver.messages(), [b"first"])
        self.assertEqual((relay.returncode, stdout), (1, b""))
        self.assertEqual(stderr, PLATFORM.text(PLATFORM.too_long) + b"\n")

    def test_a_closed_standard_input_is_a_read_error_on_windows(self):
        if PLATFORM.name != "win32":
            self.skipTest("Windows' C runtime fails the read of a closed standard input")
        result = run(["-P", str(free_port(socket.SOCK_DGRAM))], preexec_fn=lambda: os.close(0))
        # ERROR_INVALID_FUNCTION under Wine; ERROR_INVALID_HANDLE on Windows.
        self.assertIn(result.stderr, [PLATFORM.output(PLATFORM.text(n) + b"\n") for n in (1, 6)])
        self.assertEqual(result.returncode, 1)

    def test_read_error_is_reported(self):
        if PLATFORM.name != "posix":
            self.skipTest("a directory as standard input is a POSIX matter")
        directory = os.open("/", os.O_RDONLY)
        try:
            result = subprocess.run(COMMAND + ["-P", str(free_port(socket.SOCK_DGRAM))],
                                    stdin=directory, capture_output=True, timeout=WAIT_LIMIT)
        finally:
            os.close(directory)
        self.expect_failure(result, PLATFORM.text(errno.EISDIR))


def windows_path(path):
    """The path as a Windows program names it: Wine's drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def in_console(program, args, reader_options, stdin=b"", env=None):
    """Runs a Windows program in a console of its own (the console reader's)
    and returns its status and the console's rows, as text."""
    result = subprocess.run(
        [SETUP.wine, SETUP.options.console_reader, *reader_options, str(WAIT_LIMIT),
         windows_path(program), *args],
        input=stdin, capture_output=True, timeout=WAIT_LIMIT + 15, env=env)
    return result.returncode, result.stdout.decode()


class InAConsole(unittest.TestCase):
    """What a Windows console user types and reads: characters, whatever the
    console's code page, where files and pipes keep their bytes (the cases
    above)."""

    def setUp(self):
        if SETUP.options.console_reader is None:
            self.skipTest("a console is Windows'")

    def test_typed_lines_go_out_as_the_command_line_would_send_them(self):
        # Ü, ß and € are in code page 1252 and 850 alike, but at other
        # places; Cyrillic is in neither, and goes out as the command line's
        # stand-ins.
        words = "Grüße € Жж"
        with Listener("udp") as receiver:
            result = run(["-P", str(receiver.port), words])
            self.assertEqual(result.returncode, 0)
            for code_page in ("850", "65001"):
                # The line, then Ctrl-Z and Enter, which end the input.
                status, _ = in_console(COMMAND[-1], ["-P", str(receiver.port), "-p", code_page],
                                       ["--input", "--code-page", code_page],
                                       stdin=(words + "\n\x1a\n").encode())
                self.assertEqual(status, 0, code_page)
            sent, *typed = receiver.messages()
        self.assertEqual(typed, [b"850" + sent, b"65001" + sent])

    def test_failure_texts_show_as_the_systems_characters(self):
        def rows_of(text):
            """What a console shows of a text, row by row."""
            lines = text.replace("\r\n", "\n").split("\n")
            return "".join(line.rstrip(" ") + "\n" for line in lines[:-1])

        # Wine's texts in these languages, for a number it has them for.
        for language in ("fr_FR.UTF-8", "ru_RU.UTF-8"):
            with self.subTest(language=language):
                env = dict(os.environ, LC_ALL=language)
                text = PLATFORM.wide_text(PLATFORM.refused, env)
                self.assertFalse(text.isascii(), text)
                result = in_console(COMMAND[-1], ["-T", "-P", str(free_port())], ["--error"],
                                    env=env)
                self.assertEqual(result, (1, rows_of(text + "\n")))
                # A pipe still gets the ANSI bytes, line ends and all.
                piped = run(["-T", "-P", str(free_port())], env=env)
                self.assertEqual((piped.returncode, piped.stderr),
                                 (1, PLATFORM.output(PLATFORM.text(PLATFORM.refused, env) + b"\n")))
        # quipcatch's lines are characters too: a value it refuses, as typed.
        # (The system's texts it gives are the same function's as above;
        # Wine has none translated that a run as root can meet.)
        result = in_console(SETUP.options.quipcatch, ["-a", "Grüße"], ["--error"])
        self.assertEqual(result, (2, "quipcatch: bad value for -a: Grüße\n"
                                     "Try 'quipcatch --help' for more information.\n"))

if __name__ == "__main__":
    SETUP = read_command_line(optional=["--short-send", "--console-reader", "--quipcatch"])
    COMMAND, PLATFORM, UNDER_VALGRIND = SETUP.command, SETUP.platform, SETUP.under_valgrind
    run_tests(SETUP.unittest_argv)
