#!/usr/bin/env python3
"""Peak memory of quipcatch, idle and under heavy, hostile senders.

usage: receiver_memory.py QUIPCATCH [--check]

The load: 200 TCP senders at once that each push 2 MiB (more than it keeps
of a message, and more senders than it serves at once), 40 that connect and
never send, and 20000 datagrams. Then, in JSON, 32 senders of datagrams at
once, spread over quipcatch's datagram lanes where it has them, each of
65,000 bytes that JSON writes six times over. Peak resident sets are what
/usr/bin/time reads from the kernel. With --check, the run fails unless the
peak under the first load stays within 8 MiB of the idle one, and under
the second within those 8 MiB and 6 MiB more for each lane (HACKING.md,
Keeping up with many senders, says what a lane holds).
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from listener import free_port  # noqa: E402

MiB = 1 << 20
MOST_LANES = 15  # beside the loop's own socket
LANE_MIB = 6  # the most a lane holds, with room to spare


def run_quipcatch(program, load, *options):
    port = free_port()
    with tempfile.NamedTemporaryFile("r") as report:
        receiver = subprocess.Popen(
            ["/usr/bin/time", "-f", "%M", "-o", report.name, program, "-p", str(port),
             "--seconds", "8", "--idle", "2", *options],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        receiver.stderr.readline()  # listening
        start = time.monotonic()
        load(port)
        receiver.wait(timeout=60)
        return int(report.read().split()[-1]) / 1024, time.monotonic() - start


def no_load(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        for _ in range(10):
            sender.sendto(b"hello", ("127.0.0.1", port))


def heavy_load(port):
    def push():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as sender:
                sender.sendall(b"p" * (2 * MiB))
        except OSError:
            pass  # cut off when idle while waiting its turn: fine here

    silent = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(40)]
    pushers = [threading.Thread(target=push) for _ in range(200)]
    for thread in pushers:
        thread.start()
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        for _ in range(20000):
            sender.sendto(b"d" * 1000, ("127.0.0.1", port))
    for thread in pushers:
        thread.join(60)
    for connection in silent:
        connection.close()


def datagram_senders_at_once(port):
    def send():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            for _ in range(400):
                sender.sendto(b"\xff" * 65000, ("127.0.0.1", port))

    senders = [threading.Thread(target=send) for _ in range(32)]
    for thread in senders:
        thread.start()
    for thread in senders:
        thread.join(60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    idle, _ = run_quipcatch(options.program, no_load)
    loaded, seconds = run_quipcatch(options.program, heavy_load)
    print(f"quipcatch peak RSS: idle {idle:.2f} MiB, under load {loaded:.2f} MiB "
          f"(load took {seconds:.1f} s)")
    lanes, _ = run_quipcatch(options.program, datagram_senders_at_once, "--json")
    print(f"quipcatch peak RSS under 32 senders of 65,000-byte datagrams at once, in JSON: "
          f"{lanes:.2f} MiB")
    if options.check and loaded - idle > 8:
        sys.exit("quipcatch's memory grows with what senders do")
    if options.check and lanes - idle > 8 + MOST_LANES * LANE_MIB:
        sys.exit("quipcatch's datagram lanes hold more than a lane's share each")


if __name__ == "__main__":
    main()
