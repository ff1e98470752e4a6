#!/usr/bin/env python3
"""Fault and heavy-input tests of the console program, natively or under
Wine: a receiver that does not read, a broken connection, odd ports, closed
or full standard streams, and large or hostile input.

usage: fault_test.py PROGRAM [--wine WINE --probe PLATFORM_PROBE_EXE]
"""

import contextlib
import fcntl
import hashlib
import os
import re
import random
import socket
import subprocess
import sys
import threading
import time
import unittest

from listener import WAIT_LIMIT, Listener, free_port
from runner import run_tests
from platforms import cpu_seconds, read_command_line, read_to_end

MiB = 1 << 20


class DrainingReceiver:
    """Takes one TCP connection and reads it, optionally only after a pause,
    keeping no more than a count and a digest of the bytes."""

    def __init__(self, pause=0.0):
        self.pause = pause
        self.count = 0
        self.digest = hashlib.sha256()
        self._socket = socket.create_server(("127.0.0.1", 0))
        self._socket.settimeout(WAIT_LIMIT)
        self.port = self._socket.getsockname()[1]
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        connection, _ = self._socket.accept()
        with connection:
            if self.pause:  # small buffers, which the sender fills meanwhile
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
                time.sleep(self.pause)
            connection.settimeout(WAIT_LIMIT)
            while chunk := connection.recv(MiB):
                self.count += len(chunk)
                self.digest.update(chunk)

    def result(self):
        self._thread.join(WAIT_LIMIT)
        self._socket.close()
        assert not self._thread.is_alive(), "receiver did not finish in time"
        return self.count, self.digest.hexdigest()


class SenderEnded(Exception):
    """The sender ended while the test was still writing its input."""

    def __init__(self, status, stderr):
        super().__init__(f"the sender ended before its input did: exit status {status}, "
                         f"standard error {stderr!r}")
        self.stderr = stderr

    def wine_did_not_start(self):
        # Wine's own words, which quipcast.exe never writes.
        return self.stderr.startswith(b"wine")


def relay_as_a_receiver_comes_up(port):
    """Relays a line to a port where nobody listens, waits for the refusal
    to come back, then two lines to a listener come up there: the sender's
    status, its standard error and what the listener received. Raises
    SenderEnded where the sender's input broke."""
    sender = subprocess.Popen(COMMAND + ["-P", str(port)], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        sender.stdin.write(b"nobody hears this\n")
        sender.stdin.flush()
        time.sleep(0.5)  # for the refusal to come back
        with Listener("udp", port=port) as listener:
            sender.stdin.write(b"first heard\nsecond heard\n")
            sender.stdin.close()
            stderr = read_to_end(sender.stderr)
            sender.wait(WAIT_LIMIT)
            return sender.returncode, stderr, listener.messages()
    except BrokenPipeError:
        stderr = read_to_end(sender.stderr)
        raise SenderEnded(sender.wait(WAIT_LIMIT), stderr) from None
    finally:
        sender.kill()
        sender.stderr.close()
        with contextlib.suppress(BrokenPipeError):
            sender.stdin.close()


def digest_of(*pieces):
    digest = hashlib.sha256()
    for piece, times in pieces:
        for _ in range(times):
            digest.update(piece)
    return digest.hexdigest()


def run(args, stdin=b"", **options):
    if "stdout" not in options and "stderr" not in options:
        options["capture_output"] = True
    return subprocess.run(COMMAND + args, input=stdin, timeout=WAIT_LIMIT * 4, **options)


def run_fed(args, *pieces):
    """Runs the program with standard input made of pieces (bytes, times),
    written by a thread of the test's a mebibyte at a time into a pipe that
    holds as much. Through a pipeline of programs, and into a receiver's
    buffer of 64 KiB, the bytes went 64 KiB a hand-over, each a wait for a
    CPU on a busy machine: a gibibyte took 70 s on two busy CPUs, 3 s alone."""
    read_end, write_end = os.pipe()
    with contextlib.suppress(OSError):  # the system's most, where it is less
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, MiB)

    def feed():
        with contextlib.suppress(BrokenPipeError), open(write_end, "wb") as stdin:
            for piece, times in pieces:
                together = max(1, MiB // len(piece))
                for _ in range(times // together):
                    stdin.write(piece * together)
                stdin.write(piece * (times % together))

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    try:
        return subprocess.run(COMMAND + args, stdin=read_end, capture_output=True,
                              timeout=WAIT_LIMIT * 4)
    finally:
        os.close(read_end)
        feeder.join(WAIT_LIMIT)


def reference_lines(data):
    """The messages a relay must make of this input, read the platform's way."""
    if PLATFORM.name == "win32":
        data = data.split(b"\x1a")[0].replace(b"\r\n", b"\n")
    lines = data.split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


class Faults(unittest.TestCase):
    def test_receiver_that_does_not_read_yet(self):
        # The sender blocks as the platform makes it, and finishes later.
        line = b"m" * 4095
        receiver = DrainingReceiver(pause=1.0)
        result = run(["-T", "-P", str(receiver.port)], (line + b"\n") * 2048)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(receiver.result(), (4095 * 2048, digest_of((line, 2048))))

    def test_a_receiver_that_comes_up_gets_the_next_line(self):
        # A datagram that met a closed port brings back a refusal, which the
        # next send reports instead of sending: that line must still go out.
        port = free_port(socket.SOCK_DGRAM)
        for attempt in (1, 2):
            try:
                status, stderr, received = relay_as_a_receiver_comes_up(port)
                break
            except SenderEnded as ended:
                # Seen once under Wine, in a fresh clone's first run.
                if attempt == 2 or not ended.wine_did_not_start():
                    self.fail(str(ended))
                print(f"\n{ended}: Wine did not start it; starting it once more",
                      file=sys.stderr)
        self.assertEqual((status, stderr), (0, b""))
        # A slow start (under Wine) may send the first line only once the
        # listener is up.
        self.assertIn(received[:-2], ([], [b"nobody hears this"]))
        self.assertEqual(received[-2:], [b"first heard", b"second heard"])

    def test_ports(self):
        # Past 32 bits, the digits wrap to 54178 (2^32 + 54178, 2^33 + 54178,
        # -(2^32 - 54178)).
        past_range = ["65536", "99999", "4295021474", "8589988770", "-4294913118",
                      "4295021474x"]
        for port in ["-1", "0", "65535", "abc", *past_range]:
            with self.subTest(port=port):
                result = run(["-P", port, "text"])
                failure = PLATFORM.resolver_failure_text("127.0.0.1", port_text(port))
                if PLATFORM.name == "posix" and port in past_range:
                    # glibc would wrap the port; quipcast refuses it with the
                    # resolver's own error for a service it cannot serve.
                    failure = PLATFORM.service_failure_text()
                if failure is None:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, PLATFORM.output(failure + b"\n"))

    def test_help_with_standard_output_closed_or_full(self):
        with open("/dev/full", "wb") as full, pipe_nobody_reads() as gone:
            for name, options in (("closed", dict(preexec_fn=lambda: os.close(1))),
                                  ("full", dict(stdout=full)),
                                  ("a pipe whose reader has gone", dict(stdout=gone))):
                with self.subTest(name):
                    result = run(["/?"], stderr=subprocess.PIPE, **options)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_failure_with_standard_error_a_pipe_whose_reader_has_gone(self):
        # A reported failure, not death by a signal.
        with pipe_nobody_reads() as gone:
            result = run(["-T", "-P", str(free_port()), "text"], stdout=subprocess.PIPE,
                         stderr=gone)
        self.assertEqual((result.returncode, result.stdout), (1, b""))

    def test_standard_input_left_non_blocking(self):
        if PLATFORM.name != "posix":
            self.skipTest("non-blocking descriptors are a POSIX matter")
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)  # for the reader's side it shares, too
        with Listener("udp") as udp:
            relay = subprocess.Popen(COMMAND + ["-P", str(udp.port)], stdin=read_end,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            os.close(read_end)
            try:
                time.sleep(0.2)  # the relay finds nothing to read at first
                os.write(write_end, b"first\n")
                time.sleep(1)
                # Waited for, not polled in a loop.
                self.assertLess(cpu_seconds(relay.pid), 0.5)
                os.write(write_end, b"second\n")
                os.close(write_end)
                stdout, stderr = relay.communicate(timeout=WAIT_LIMIT)
            finally:
                relay.kill()
            self.assertEqual((relay.returncode, stdout, stderr), (0, b"", b""))
            self.assertEqual(udp.messages(), [b"first", b"second"])

    def test_gibibyte_of_lines(self):
        line = b"g" * (64 * 1024 - 1)
        lines = (1 << 30) // (64 * 1024)
        receiver = DrainingReceiver()
        result = run_fed(["-T", "-P", str(receiver.port)], (line + b"\n", lines))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(receiver.result(), (len(line) * lines, digest_of((line, lines))))

    def test_one_line_of_100_mib(self):
        size = 100 * MiB
        feeder = [(b"L" * MiB, size // MiB), (b"\nafter\n", 1)]
        receiver = DrainingReceiver()
        result = run_fed(["-T", "-P", str(receiver.port), "-p", "p:"], *feeder)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(receiver.result(),
                         (size + 9, digest_of((b"p:", 1), (b"L" * MiB, 100), (b"p:after", 1))))
        # As a datagram it is too long: reported, and the next line still goes.
        with Listener("udp") as udp:
            result = run_fed(["-P", str(udp.port)], *feeder)
            self.assertEqual(udp.messages(), [b"after"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         PLATFORM.output(PLATFORM.text(PLATFORM.too_long) + b"\n"))

    def test_only_line_feeds(self):
        # One send per message: under Wine each costs far more than natively.
        count = 100_000 if PLATFORM.name == "win32" else 1_000_000
        receiver = DrainingReceiver()
        result = run(["-T", "-P", str(receiver.port), "-p", "p"], b"\n" * count)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(receiver.result(), (count, digest_of((b"p", count))))
        with Listener("udp") as udp:
            result = run(["-P", str(udp.port)], b"\n" * 5000)
            self.assertEqual(udp.messages(), [b""] * 5000)
        self.assertEqual(result.returncode, 0)

    def test_random_binary(self):
        data = random.Random(5).randbytes(512 * 1024)
        with Listener("udp") as udp:
            result = run(["-P", str(udp.port)], data)
            self.assertEqual(udp.messages(), reference_lines(data))
        self.assertEqual((result.returncode, result.stderr), (0, b""))


@contextlib.contextmanager
def pipe_nobody_reads():
    """The writing end of a pipe whose reading end is closed."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        yield write_end
    finally:
        os.close(write_end)


def port_text(port):
    """The port as the sender renders it for the resolver: the digits after
    an optional sign, up to the first other character (abc reads as 0), in
    32-bit two's complement."""
    match = re.match(r"([+-]?)(\d*)", port)
    value = int(match.group(2) or "0") * (-1 if match.group(1) == "-" else 1)
    value = (value + 2**31) % 2**32 - 2**31
    return str(value)


if __name__ == "__main__":
    SETUP = read_command_line(optional=["--console-reader", "--quipcatch"])
    COMMAND, PLATFORM = SETUP.command, SETUP.platform
    run_tests(SETUP.unittest_argv)
