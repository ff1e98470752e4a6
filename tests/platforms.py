"""What the end-to-end tests need to know of the platform a program runs on,
asked of the platform itself, never copied: its texts for error numbers, its
resolver's answers, and how its standard streams write line feeds. Also the
common command line of the tests, which names the program under test and
how to run it.

  TEST.py [PROGRAM] [--wine WINE] [--probe PLATFORM_PROBE_EXE] [--valgrind VALGRIND] ...
"""

import argparse
import errno
import os
import signal
import socket
import subprocess
import sys
import threading

import under_valgrind

from listener import WAIT_LIMIT


class Posix:
    name = "posix"
    refused = errno.ECONNREFUSED
    too_long = errno.EMSGSIZE
    connection_lost = {errno.ECONNRESET, errno.EPIPE}
    address_in_use = errno.EADDRINUSE
    disk_full = {errno.ENOSPC}
    broken_pipe = {errno.EPIPE}
    invalid_argument = errno.EINVAL
    control_c_exit = -signal.SIGINT  # the status of a process ended by Ctrl-C
    counts_dropped_datagrams = True  # SO_RXQ_OVFL, SO_MEMINFO: quipcatch tells the drops

    def text(self, number):
        return os.strerror(number).encode()

    def resolver_failure_text(self, host, port):
        """The resolver's text for host and port, None if they resolve."""
        try:
            socket.getaddrinfo(host.encode(), port, socket.AF_INET, socket.SOCK_DGRAM)
            return None
        except socket.gaierror as failure:
            return failure.strerror.encode()

    def service_failure_text(self):
        """The resolver's text for a service it cannot serve (EAI_SERVICE)."""
        try:
            socket.getaddrinfo("127.0.0.1", "no-such-service", socket.AF_INET, socket.SOCK_DGRAM)
        except socket.gaierror as failure:
            assert failure.errno == socket.EAI_SERVICE, failure
            return failure.strerror.encode()
        raise AssertionError("a service nobody has resolved")

    def granted_datagram_buffer(self, asked):
        """The receive buffer a UDP socket has, read back, after asking."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, asked)
            return probe.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF)

    def output(self, data):
        return data


class Win32:
    """Windows under Wine: texts come from the platform itself, through a
    probe program; standard output and error are in text mode."""
    name = "win32"
    refused = 10061       # WSAECONNREFUSED
    too_long = 10040      # WSAEMSGSIZE
    connection_lost = {10053, 10054}  # WSAECONNABORTED, WSAECONNRESET
    address_in_use = 10048  # WSAEADDRINUSE
    invalid_argument = 10022  # WSAEINVAL
    disk_full = {112}       # ERROR_DISK_FULL
    broken_pipe = {109, 232, 233}  # ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED
    # STATUS_CONTROL_C_EXIT, the status of a process ended by Ctrl-C, of
    # which Wine's loader passes on the low byte.
    control_c_exit = 0xC000013A & 0xFF
    # Winsock keeps no count of the datagrams it drops: quipcatch.exe tells
    # none, though a full buffer drops some.
    counts_dropped_datagrams = False

    def __init__(self, wine, probe):
        self.run_probe = lambda *args, env=None: subprocess.run(
            [wine, probe, *args], capture_output=True, timeout=WAIT_LIMIT,
            check=True, env=env).stdout

    def text(self, number, env=None):
        return self.run_probe("text", str(number), env=env) or b"Error %d" % number

    def wide_text(self, number, env=None):
        """The system's Unicode text for the number (FormatMessageW), in UTF-8,
        as a program started in env has it."""
        return self.run_probe("wide-text", str(number), env=env).decode()

    def resolver_failure_text(self, host, port):
        """The resolver's text for host and port, None if they resolve."""
        number = int(self.run_probe("resolve", host, str(port)))
        return self.text(number) if number != 0 else None

    def granted_datagram_buffer(self, asked):
        """The receive buffer a UDP socket has, read back, after asking."""
        return int(self.run_probe("buffer", str(asked)))

    def ansi_code_page(self, env):
        """The number of the ANSI code page a program started in env has."""
        return int(self.run_probe("code-page", env=env))

    def output(self, data):
        return data.replace(b"\n", b"\r\n")


def read_to_end(pipe, seconds=WAIT_LIMIT):
    """What a program's pipe brings until it closes, waited for `seconds` at
    most: a program that Wine starts on its own (its desktop, a service)
    keeps the descriptors of the program that started it, and so may hold a
    pipe open long after that one has ended."""
    read = []
    reader = threading.Thread(target=lambda: read.append(pipe.read()), daemon=True)
    reader.start()
    reader.join(seconds)
    if not read:
        raise AssertionError("a pipe was still open %d s after the program was done with it: "
                             "another process holds it" % seconds)
    return read[0]


def cpu_seconds(pid):
    """The CPU time a running process has used so far (Linux's /proc)."""
    with open("/proc/%d/stat" % pid) as stat:
        user, system = stat.read().rsplit(")", 1)[1].split()[11:13]
    return (int(user) + int(system)) / os.sysconf("SC_CLK_TCK")


class Setup:
    """The test's command line: the program, the command that runs it (under
    Wine or valgrind where asked), its platform, any further options, and
    what is left for unittest."""

    def __init__(self, options, rest):
        self.options = options
        self.wine = options.wine
        self.under_valgrind = bool(options.valgrind)
        self.under_thread_sanitizer = options.thread_sanitizer
        self.under_address_sanitizer = options.address_sanitizer
        self.platform = Win32(options.wine, options.probe) if options.wine else Posix()
        self.command = ([options.wine] if options.wine else []) + (
            [options.program] if options.program else [])
        if options.valgrind:
            self.command = under_valgrind.wrap(self.command, options.valgrind)
        self.unittest_argv = [sys.argv[0]] + rest


def read_command_line(*required_options, optional=()):
    """The test's Setup; the options named here are required of it, or
    optional."""
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("--wine")
    parser.add_argument("--probe")
    parser.add_argument("--valgrind", help="run the program under this valgrind")
    parser.add_argument("--thread-sanitizer", action="store_true",
                        help="the program is built with ThreadSanitizer")
    parser.add_argument("--address-sanitizer", action="store_true",
                        help="the program is built with AddressSanitizer")
    for option in required_options:
        parser.add_argument(option, required=True)
    for option in optional:
        parser.add_argument(option)
    return Setup(*parser.parse_known_args())
