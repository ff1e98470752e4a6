"""A loopback listener for the tests, independent of quipcatch: records
each UDP datagram, or the bytes of each TCP connection, exactly as they
arrived; and the network the tests run in, a namespace of their own where
the system lets them make one."""

import contextlib
import ctypes
import errno
import fcntl
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

WAIT_LIMIT = 30  # seconds; no wait in the tests is longer
DEFAULT_PORT = 12001  # where the senders send when no -P says otherwise
CLONE_NEWNET = 0x40000000  # <sched.h>
# Whether enter_private_network() made or joined a network of the tests' own.
network_is_private = False


def enter_private_network():
    """Puts this process, and every program it starts from now on, in a
    network namespace of its own where the system lets it make one (as
    root, as CI runs): no other program's traffic reaches the tests, and
    every port is free, the senders' default port too. A Windows program's
    sockets are made by its wineserver, in the wineserver's namespace: in a
    Wine session (WINEPREFIX set) the tests join the namespace the session
    made for its wineserver (tests/wine_session.sh), and stay in the
    machine's where it made none. Called before any socket or thread exists
    (tests/runner.py)."""
    global network_is_private
    libc = ctypes.CDLL(None, use_errno=True)
    prefix = os.environ.get("WINEPREFIX")
    if prefix:
        session_network = prefix + ".network"
        if not os.path.exists(session_network):
            return
        descriptor = os.open(session_network, os.O_RDONLY)
        try:
            if libc.setns(descriptor, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "cannot join the Wine session's network "
                              "namespace, where its programs' sockets are", session_network)
        finally:
            os.close(descriptor)
    else:
        if libc.unshare(CLONE_NEWNET) != 0:
            return
        # A new namespace's loopback starts down.
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    network_is_private = True


def free_port(kind=socket.SOCK_STREAM):
    """A loopback port where nothing listens (at the moment of asking)."""
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Listener:
    """Listens on 127.0.0.1 on a free port, for "udp" or "tcp".

    Use as a context manager; `messages()` stops it and returns what came:
    the datagrams, or one bytes object per TCP connection.
    """

    def __init__(self, transport, read_limit=None, port=0):
        self.transport = transport
        self.read_limit = read_limit  # tcp: reset each connection after this many bytes
        self._received = []
        self._stop = threading.Event()
        kind = socket.SOCK_DGRAM if transport == "udp" else socket.SOCK_STREAM
        self._socket = socket.socket(socket.AF_INET, kind)
        if transport == "udp":
            self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        else:
            # Earlier connections in TIME_WAIT must not keep a fixed port.
            self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self._socket.bind(("127.0.0.1", port))
        except OSError:
            self._socket.close()
            raise
        self.port = self._socket.getsockname()[1]
        if transport == "tcp":
            self._socket.listen(16)
        self._socket.settimeout(0.05)
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(WAIT_LIMIT)
        self._socket.close()

    def messages(self):
        self._stop.set()
        self._thread.join(WAIT_LIMIT)
        assert not self._thread.is_alive(), "receiver did not finish in time"
        return list(self._received)

    def _run(self):
        if self.transport == "udp":
            self._run_udp()
        else:
            self._run_tcp()

    def _run_udp(self):
        # The sender has finished by the time stop is set, and loopback
        # datagrams are queued by then: drain them, then end.
        while True:
            try:
                self._received.append(self._socket.recv(1 << 17))
            except socket.timeout:
                if self._stop.is_set():
                    return

    def _run_tcp(self):
        while True:
            try:
                connection, _ = self._socket.accept()
            except socket.timeout:
                if self._stop.is_set():
                    return
                continue
            self._received.append(self._read_connection(connection))

    def _read_connection(self, connection):
        data = bytearray()
        connection.settimeout(WAIT_LIMIT)
        with connection:
            while True:
                if self.read_limit is not None and len(data) >= self.read_limit:
                    # Close with a reset rather than an orderly end.
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                          b"\x01\x00\x00\x00\x00\x00\x00\x00")
                    return bytes(data)
                chunk = connection.recv(1 << 16)
                if not chunk:
                    return bytes(data)
                data += chunk


def open_turn_lock(path):
    """The file whose lock the tests of every user take turns by, opened
    for reading, which is all a lock needs: made, readable by all, where it
    is missing. Whoever made it owns it, and in a folder such as /tmp
    another user may neither write it nor open it to be made (Linux's
    protected_regular)."""
    for _ in range(10):  # made or removed by another test meanwhile: again
        try:
            return open(path, "rb")
        except FileNotFoundError:
            pass
        try:
            made = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_EXCL, 0o644)
        except FileExistsError:
            continue
        os.fchmod(made, 0o644)  # whatever the umask
        return os.fdopen(made, "rb")
    raise AssertionError("cannot open " + path)


@contextlib.contextmanager
def default_port_listener(transport, *more_transports):
    """A Listener on the senders' default port, for a case whose command line
    names no port; given more transports, one Listener each, as a tuple.
    Tests that run at the same time take turns for the port. In a network
    of the tests' own it is free; in the machine's, where another program
    holds it, the case is skipped, but fails under CI=true, so that CI never
    loses it silently."""
    if os.environ.get("CI") == "true" and os.geteuid() == 0 and not network_is_private:
        raise AssertionError("CI runs as root: a case on the default port runs in a network "
                             "of its own (enter_private_network)")
    lock = open_turn_lock(os.path.join(tempfile.gettempdir(), "quipcast-tests-default-port.lock"))
    with lock:
        deadline = time.monotonic() + WAIT_LIMIT * 4
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise AssertionError("the default port stayed taken by another test")
                time.sleep(0.05)
        with contextlib.ExitStack() as listening:
            listeners = []
            for kind in (transport, *more_transports):
                try:
                    listeners.append(listening.enter_context(Listener(kind, port=DEFAULT_PORT)))
                except OSError as failure:
                    if failure.errno != errno.EADDRINUSE:
                        raise
                    taken = f"{kind} port {DEFAULT_PORT} is in use here"
                    if network_is_private or os.environ.get("CI") == "true":
                        raise AssertionError(taken) from failure
                    raise unittest.SkipTest(taken)
            yield listeners[0] if not more_transports else tuple(listeners)
