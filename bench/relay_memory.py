#!/usr/bin/env python3
"""Peak memory (and time) of the native relay for small and very large input.

usage: relay_memory.py QUIPCAST [--check]

Each run relays generated input to a loopback receiver that discards it;
its peak resident set is what /usr/bin/time reads from the kernel. With --check, the
run fails unless every large input stays within 0.5 MiB of the peak for ten
lines: the relay's memory must not grow with the work.
"""

import argparse
import socket
import subprocess
import sys
import tempfile
import threading
import time

MiB = 1 << 20
# name, transport, shell command that writes the input
INPUTS = [
    ("10 lines", "udp", "yes 'a short line' | head -n 10"),
    ("10 million lines", "udp", "yes 'a short line' | head -n 10000000"),
    ("10 million line feeds", "udp", "head -c 10000000 /dev/zero | tr '\\0' '\\n'"),
    ("1 GiB in 64 KiB lines", "tcp",
     "yes \"$(head -c 65535 /dev/zero | tr '\\0' g)\" | head -n 16384"),
    ("one line of 100 MiB, udp", "udp", "head -c 104857600 /dev/zero | tr '\\0' L"),
    ("one line of 100 MiB, tcp", "tcp", "head -c 104857600 /dev/zero | tr '\\0' L"),
    ("100 MiB of random binary", "udp", "head -c 104857600 /dev/urandom"),
]


def discarding_receiver(transport):
    """A loopback socket that takes the bytes and drops them."""
    if transport == "udp":
        # Bound but never read: datagrams beyond its buffer are dropped.
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 0))
        return receiver, receiver.getsockname()[1], None
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(60)

    def drain():
        connection, _ = listener.accept()
        with connection:
            while connection.recv(MiB):
                pass

    thread = threading.Thread(target=drain, daemon=True)
    thread.start()
    return listener, listener.getsockname()[1], thread


def measure(program, transport, feeder):
    receiver, port, drainer = discarding_receiver(transport)
    args = [program] + (["-T"] if transport == "tcp" else []) + ["-P", str(port)]
    with tempfile.NamedTemporaryFile("r") as report:
        source = subprocess.Popen(["sh", "-c", feeder], stdout=subprocess.PIPE)
        start = time.monotonic()
        # Measured by a small process of its own: a child forked from Python
        # would count Python's pages as its own until it execs.
        relay = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + args,
                               stdin=source.stdout, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - start
        source.stdout.close()
        source.wait()
        peak_kib = int(report.read().split()[-1])
    if drainer:
        drainer.join(60)
    receiver.close()
    return peak_kib / 1024, seconds, relay.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()

    print(f"{'input':28} {'peak RSS':>10} {'seconds':>8} {'exit':>5}")
    baseline = None
    worst = 0.0
    for name, transport, feeder in INPUTS:
        peak, seconds, status = measure(options.program, transport, feeder)
        print(f"{name:28} {peak:8.2f} MiB {seconds:8.2f} {status:5d}", flush=True)
        if baseline is None:
            baseline = peak
        else:
            worst = max(worst, peak - baseline)
    print(f"largest growth over 10 lines: {worst:.2f} MiB")
    if options.check and worst > 0.5:
        sys.exit("memory grows with the input")


if __name__ == "__main__":
    main()
