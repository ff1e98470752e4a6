#!/usr/bin/env python3
"""quipcatch against floor receivers and its peers, printed as a Markdown
report a section at a time: what bursts from one and from many senders
lose, what a message costs drained alone, what --notify costs, what short
TCP connections cost, quipcatch's start-up; under Wine too.

usage: receivers.py QUIPCATCH --quipcast QUIPCAST [--rounds N] [--report FILE]
                    [--sections NAME,...]
                    [--pidgin-plugin SO --purple-host PURPLE_HOST]
                    [--exe QUIPCATCH_EXE --quipcast-exe QUIPCAST_EXE
                     [--wine WINE] [--mingw CC]]

It runs in a network namespace of its own where it can (as root), and
builds its own floors (floor-receiver.c beside this file) with cc, and with
--exe a floor receiver .exe (floor-receiver-win32.c) with MinGW:
  - bare: takes datagrams 64 a recvmmsg and throws them away, what the
    sockets can take at all; plain: writes each batch's payloads as lines
    with one write; line: writes the very line quipcatch writes (time,
    sender, byte count, the bytes escaped), the fair floor for the cost of a
    message; JSON: writes quipcatch's --json line. On as many sockets as
    quipcatch opens (SO_REUSEPORT, a thread each), the line floor is the
    fair floor: the simplest design of quipcatch's work.
  - Bursts (bursts): one quipcast relay sends 10k, 100k and 1M lines of 40
    bytes over UDP to each receiver in turn: quipcatch, the line and plain
    floors, socat, ncat (its UDP listen mode keeps to the first sender), a
    Python receiver and rsyslogd's imudp (a process of the benchmark's own,
    with a private configuration), each where installed; then (stock)
    quipcatch and the floors with Linux's stock buffer (--buffer 212992).
  - Many senders (many): 1 to 256 quipcast relays at once, started behind
    one barrier (each waits in `read _ < FIFO` until the benchmark closes
    the FIFO), lines of 40 and 1000 bytes, to the bare floor, the fair
    floor and quipcatch: the loss, CPU a message, whether every sender's
    lines came in order and once, whether what quipcatch said the system
    dropped is what was sent less what it showed, and its peak memory.
    Then (sockets) the floors with 8, 15 and one socket a CPU.
  - Drained alone (drained): the receiver is stopped (SIGSTOP), its socket
    filled, then let go; the CPU time it takes to show them all, per
    message, at 40, 1000 and 60,000 bytes, from one sender and from 2 and 64
    taking turns, quipcatch with --count (the loop) and without (a lane),
    and with --notify (no notifier, and one that ends at once).
  - Latency (latency): a datagram's send to its line on quipcatch's output,
    lone, and right after another.
  - Connections (connections): 2000 short TCP connections of one byte,
    from one client and from 8 at once; wall time, the receiver's CPU per
    connection, and the listen queue overflows (nstat), against the floor's
    accept loop.
  - Start-up (start-up): quipcatch's, with hyperfine -N.
  - With --pidgin-plugin, the Pidgin plug-in in a libpurple program with no
    user interface (tests/helpers/purple_host.cc, each text a notification
    written as a line): the loss of bursts of 10k and 100k lines from one
    relay, and its CPU a message drained alone against quipcatch's, each
    the difference between drains of 8,000 and 1,000 over 7,000.
  - With --report, the report is written to FILE too, and beside it PNG
    plots (matplotlib) of loss and CPU a message against relays at once
    and against burst size.
Every receiver of a row is asked for the same buffer (8 MiB unless the row
says otherwise), and the row says what the system granted each (ss). Every
figure is a median [range] over the rounds, the receivers taking turns in
each. It reports each target as met or missed, and exits with 0 once it
has run.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from common import (WAIT_LIMIT, Report, add_wine_options, enter_own_network,  # noqa: E402
                    ratio, read_line, report_wine_start, say, spread, start_wine, stop_wine,
                    wait_with_usage, wine_loader)

BUFFER = 8 << 20        # asked by every receiver of a row
STOCK_BUFFER = 212992   # Linux's net.core.rmem_default
LINE = b"q" * 39 + b"."  # every line of a burst
TAIL = LINE[13:]  # how every line ends, a burst's and a numbered one's: what is counted
BURSTS = [10_000, 100_000, 1_000_000]
STOCK_BURSTS = [10_000, 100_000]
# The many-senders rows: relays at once, each line's bytes, the lines in all.
MANY_ROWS = [(1, 40, 200_000), (8, 40, 200_000), (64, 40, 200_000), (256, 40, 200_000),
             (8, 1000, 100_000), (64, 1000, 100_000)]
# The rows the floors are measured on with more sockets than quipcatch's.
SOCKETS_ROWS = [(64, 40, 200_000), (256, 40, 200_000)]
# Datagrams queued before a receiver is let go, by size: what fits in 8 MiB.
DRAINED = {40: 8000, 1000: 3000, 60_000: 120}
TURNS = [2, 64]         # senders taking turns, drained alone
CONNECTIONS = 2000
CLIENTS = 8
WINE_BURST = 10_000
WINE_DRAINED = 5000
TARGET_FAIR_8 = 0.5            # at 8 relays of 1000 B: quipcatch's loss over the fair floor's
TARGET_STEADY = 1.2            # one steady relay: CPU a message over the line floor's
TARGET_JSON = 1.3              # --json drained alone, over the JSON floor's µs
TARGET_LATENCY = 3.0           # ms, a datagram's send to its line: "a few milliseconds"
TARGET_DRAINED = {40: 1.3, 1000: 2.0, 60_000: 1.3}  # over the line floor's µs
TARGET_NOTIFY = 1.05           # --notify with no notifier, over no --notify
TARGET_CONNECTION_CPU = 1.2    # quipcatch's CPU per connection over the floor's
TARGET_WINE_DRAINED = 1.5      # quipcatch.exe over floor-receiver.exe
TARGET_WINE_CONNECTIONS = 3.0  # seconds for 2000 from one client
PLUGIN_BURSTS = [10_000, 100_000]
PLUGIN_DRAINED = [1000, 8000]  # datagrams of 40 bytes queued, in two drains
PLUGIN_MANY = (8, 40, 400_000)  # relays at once, bytes a line, lines in all
TARGET_PLUGIN_MANY = 2.0       # points of loss over quipcatch's, 8 relays at once
TARGET_PLUGIN_DRAINED = 1.25   # the Pidgin plug-in's µs a message over quipcatch's
# What quipcatch's memory may grow by under many senders of short
# datagrams, for each socket it opens: a lane's batch, lines and share of
# the writer's (HACKING.md, Keeping up with many senders).
TARGET_MANY_RSS_GROWTH = 2.0  # MiB a socket


def read_port(process):
    """The port a receiver names on the first line of its standard error."""
    line = read_line(process.stderr)
    found = re.search(rb"port (\d+)", line) or re.fullmatch(rb"(\d+)\r?\n", line)
    if not found:
        process.kill()
        raise RuntimeError(f"no port from {process.args}: {line!r}")
    return int(found.group(1))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def socket_memory(port):
    """What ss says of the UDP sockets on the loopback port (a receiver may
    have several): the receive buffer the system granted each, the
    datagrams it dropped on them all, and how many there are; None, None, 0
    where ss finds no such socket."""
    shown = subprocess.run(["ss", "-uanmH", f"sport = :{port}"], capture_output=True,
                           text=True, timeout=WAIT_LIMIT).stdout
    found = re.findall(r"rb(\d+).*?d(\d+)\)", shown, re.S)
    if not found:
        return None, None, 0
    return int(found[0][0]), sum(int(dropped) for _, dropped in found), len(found)


PYTHON_RECEIVER = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(sys.argv[1]))
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], file=sys.stderr, flush=True)
out = sys.stdout.buffer
while True:
    out.write(s.recv(65536) + b"\\n")
"""


class Receiver:
    """A UDP receiver of the bursts: how it starts with a buffer asked for,
    and how many of the burst's lines it wrote."""

    def __init__(self, name, start, counts_itself=False, back_to_back=False):
        self.name = name
        self.start = start  # (folder, output file, buffer) -> (process, port)
        self.counts_itself = counts_itself  # writes no lines: tells its count at SIGTERM
        self.back_to_back = back_to_back  # writes the payloads with no line ends

    def count(self, output):
        with open(output, "rb") as shown:
            data = shown.read()
        if self.counts_itself:
            return int(data or b"0")
        if self.back_to_back:
            return data.count(TAIL)
        return sum(1 for line in data.split(b"\n") if line.endswith(TAIL)
                   or line.endswith(TAIL + b"\r"))


def popen(command, output, env=None):
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                            stderr=subprocess.PIPE, env=env)


def named(process):
    return process, read_port(process)


def quipcatch_receiver(quipcatch):
    """quipcatch, with --buffer where the row asks for other than its
    default (8 MiB), so that an older quipcatch can be measured too."""
    return Receiver("quipcatch", lambda folder, out, buffer: named(popen(
        [quipcatch, "-p", "0"] + (["--buffer", str(buffer)] if buffer != BUFFER else []), out)))


def takes_buffer_option(quipcatch):
    shown = subprocess.run([quipcatch, "--help"], capture_output=True, timeout=WAIT_LIMIT).stdout
    return b"--buffer" in shown


def quipcatch_sockets(quipcatch):
    """How many sockets quipcatch opens on its datagram port here."""
    process = popen([quipcatch, "-p", "0"], subprocess.DEVNULL)
    try:
        return socket_memory(read_port(process))[2]
    finally:
        process.kill()
        wait_with_usage(process)
        process.stderr.close()


def floor_receiver(floor, mode, sockets=1, name=None):
    """A floor receiver on `sockets` sockets sharing the port, a thread each:
    the bare floor (take), the plain one (udp), the line floor (line: one
    socket) or the fair floor (line: quipcatch's sockets)."""
    name = name or {"take": "bare floor", "udp": "floor", "line": "line floor"}[mode]
    if mode == "take":
        return Receiver(name, lambda folder, out, buffer: named(popen(
            [floor, "take", "0", str(buffer), str(sockets)], out)), counts_itself=True)
    return Receiver(name, lambda folder, out, buffer: named(popen(
        [floor, mode, "0", "0", str(buffer), str(sockets)], out)))


def peers():
    """The peers installed here, and the names of those that are not."""
    found, missing = [], []
    if shutil.which("socat"):
        def socat(folder, out, buffer):
            port = free_port()
            process = popen(["socat", "-u", f"UDP-RECV:{port},bind=127.0.0.1,rcvbuf={buffer}",
                             "-"], out)
            wait_until_bound(port)
            return process, port
        found.append(Receiver("socat", socat, back_to_back=True))
    else:
        missing.append("socat")
    if shutil.which("ncat"):
        def ncat(folder, out, buffer):
            port = free_port()
            process = popen(["ncat", "-u", "-l", "--recv-only", "127.0.0.1", str(port)], out)
            wait_until_bound(port)
            return process, port
        found.append(Receiver("ncat", ncat, back_to_back=True))
    else:
        missing.append("ncat")
    found.append(Receiver("python", lambda folder, out, buffer: named(
        popen([sys.executable, "-c", PYTHON_RECEIVER, str(buffer)], out))))
    rsyslogd = shutil.which("rsyslogd") or (os.path.exists("/usr/sbin/rsyslogd")
                                            and "/usr/sbin/rsyslogd")
    if rsyslogd:
        found.append(Receiver("rsyslog imudp",
                              lambda folder, out, buffer: rsyslog(rsyslogd, folder, out, buffer)))
    else:
        missing.append("rsyslog imudp")
    return found, missing


def wait_until_bound(port, transport=socket.SOCK_DGRAM):
    """Until something holds the loopback port (a peer that names no port)."""
    deadline = time.monotonic() + WAIT_LIMIT
    while time.monotonic() < deadline:
        with socket.socket(socket.AF_INET, transport) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                return
        time.sleep(0.02)
    raise RuntimeError(f"nothing came to listen on port {port}")


def rsyslog(rsyslogd, folder, out, buffer):
    """rsyslogd in the foreground, with a configuration of ours only: imudp
    on a loopback port, each message's raw text as a line of the output.
    imudp forces its buffer past net.core.rmem_max where it may (as root),
    where the system doubles what is asked, as it does for the others: it
    is asked for half, so that it is granted what they are."""
    port = free_port()
    work = tempfile.mkdtemp(dir=folder)
    configuration = os.path.join(work, "rsyslog.conf")
    asked = buffer // 2 if os.geteuid() == 0 else buffer
    with open(configuration, "w") as conf:
        conf.write(f'global(workDirectory="{work}")\n'
                   'module(load="imudp")\n'
                   f'input(type="imudp" address="127.0.0.1" port="{port}" '
                   f'rcvbufSize="{asked}")\n'
                   'template(name="raw" type="string" string="%rawmsg%\\n")\n'
                   'action(type="omfile" file="/dev/stdout" template="raw")\n')
    process = subprocess.Popen([rsyslogd, "-n", "-f", configuration, "-i",
                                os.path.join(work, "pid")], stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.PIPE)
    wait_until_bound(port)
    return process, port


def peak_memory(pid):
    """A running program's peak resident set so far, MiB (VmHWM: since its
    exec, so that none of Python's pages before it are counted)."""
    with open(f"/proc/{pid}/status") as status:
        found = re.search(r"^VmHWM:\s+(\d+) kB", status.read(), re.M)
    return int(found.group(1)) / 1024


def stop(process, output, counts_itself=False):
    """Once what it writes has stopped growing for half a second (a floor
    that counts itself: half a second after the senders ended): when it
    last grew, its peak memory (MiB), what it said on standard error and
    the CPU seconds it took in all."""
    last_size, last_change = -1, time.monotonic()
    deadline = last_change + WAIT_LIMIT
    while time.monotonic() - last_change < 0.5 and not counts_itself:
        size = os.path.getsize(output)
        if size != last_size:
            last_size, last_change = size, time.monotonic()
        if time.monotonic() > deadline:
            break
        time.sleep(0.02)
    if counts_itself:
        time.sleep(0.5)
    rss = peak_memory(process.pid)
    process.send_signal(signal.SIGTERM)
    usage = wait_with_usage(process)
    told = process.stderr.read()
    process.stderr.close()
    return last_change, rss, told, usage.ru_utime + usage.ru_stime


class Run:
    """What one burst did to one receiver."""

    def __init__(self, sent, shown, seconds, rss, granted, system_drops, told, cpu,
                 order_faults=0):
        self.sent, self.shown = sent, shown
        self.lost = 100 * (sent - shown) / sent
        self.rate = shown / max(seconds, 1e-6)
        self.cpu = cpu / max(shown, 1) * 1e6  # µs a message shown
        self.rss = rss
        self.granted = granted
        self.system_drops = system_drops
        self.told = told  # what quipcatch said the system dropped, in all
        self.order_faults = order_faults


def told_drops(stderr):
    found = re.search(rb"the system dropped (\d+) datagrams? in all", stderr)
    return int(found.group(1)) if found else 0


def start_at_once(senders, inputs, port, folder, env=None):
    """The relays, each waiting behind one barrier until all have started,
    then let go together, so that they really send at once: each waits in
    `read _ < FIFO` before it becomes the relay, and the FIFO's one writer
    (this one) closes it once every relay has it open."""
    barrier = os.path.join(folder, "barrier")
    if os.path.exists(barrier):
        os.unlink(barrier)
    os.mkfifo(barrier)
    writer = os.open(barrier, os.O_RDWR)  # opens at once; readers then open at once too
    relays = []
    try:
        for sender, path in zip(senders, inputs):
            with open(path, "rb") as lines:
                relays.append(subprocess.Popen(
                    ["sh", "-c", 'read _ < "$0"; exec "$@"', barrier, *sender, "-P", str(port)],
                    stdin=lines, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + WAIT_LIMIT
        waiting = list(relays)
        while waiting:
            waiting = [r for r in waiting if not waits_on(r.pid, barrier)]
            if time.monotonic() > deadline:
                raise RuntimeError(f"{len(waiting)} relays never reached the barrier")
            if waiting:
                time.sleep(0.005)
    finally:
        os.close(writer)  # the end of the FIFO: every relay's read ends
    return relays


def waits_on(pid, fifo):
    """Whether the process has the FIFO open (as its standard input)."""
    try:
        return os.readlink(f"/proc/{pid}/fd/0") == fifo
    except OSError:
        return False


def burst_once(receiver, senders, inputs, folder, buffer=BUFFER, env=None, check_order=False):
    """One burst, from each of `senders` (commands) relaying its input file
    at once, behind a barrier, to a receiver started with `buffer` asked
    for."""
    output = os.path.join(folder, "shown")
    with open(output, "wb") as out:
        process, port = receiver.start(folder, out, buffer)
        granted, _, _ = socket_memory(port)
        relays = start_at_once(senders, inputs, port, folder, env)
        began = time.monotonic()
        for relay in relays:
            if relay.wait(timeout=WAIT_LIMIT) != 0:
                raise RuntimeError(f"a relay ended with {relay.returncode}")
        _, system_drops, _ = socket_memory(port)
        ended, rss, told, cpu = stop(process, output, receiver.counts_itself)
    sent = sum(int(os.path.basename(path).split("-")[-1]) for path in inputs)
    faults = order_faults(output) if check_order else 0
    run = Run(sent, receiver.count(output), ended - began, rss, granted, system_drops,
              told_drops(told), cpu, faults)
    run.said = told
    return run


def write_burst(folder, lines):
    path = os.path.join(folder, f"burst-{lines}")
    with open(path, "wb") as out:
        for _ in range(0, lines, 1000):
            out.write((LINE + b"\n") * min(1000, lines))
    return path


def write_numbered(folder, relay, lines, size=40):
    """A relay's lines of `size` bytes, each naming the relay and its place."""
    path = os.path.join(folder, f"relay{relay}-{size}-{lines}")
    body = b"q" * (size - 13 - len(TAIL)) + TAIL
    with open(path, "wb") as out:
        out.write(b"".join(b"r%03d-%07d-%s\n" % (relay, n, body) for n in range(lines)))
    return path


def order_faults(output):
    """Lines that came out of their sender's order, or twice."""
    last, faults = {}, 0
    with open(output, "rb") as shown:
        for found in re.finditer(rb"r(\d{3})-(\d{7})-", shown.read()):
            relay, place = int(found.group(1)), int(found.group(2))
            if place <= last.get(relay, -1):
                faults += 1
            last[relay] = place
    return faults


def cpu_seconds_before(pid):
    """The CPU time a process has had so far, to the nanosecond."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
            total += int(stat.read().split()[0])
    return total / 1e9


def drained_once(command, count, size=40, senders=1, env=None, wall=False, output=None,
                 ends=True):
    """µs a message for a receiver that takes `count` datagrams of `size`
    bytes, queued before it runs, from `senders` taking turns: its CPU time,
    or with `wall` the time to its end. Its output goes to the file
    `output`, else to /dev/null. A receiver that does not end by itself
    (quipcatch with no --count: its lanes) is read once `output` holds a
    line for each."""
    with open(output or os.devnull, "wb") as out:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.PIPE, env=env)
    port = read_port(process)
    time.sleep(0.1 if not wall else 0.5)  # into its wait
    os.kill(process.pid, signal.SIGSTOP)
    payload = b"q" * (size - 1) + b"."
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(senders)]
    try:
        for n in range(count):
            sockets[n % senders].sendto(payload, ("127.0.0.1", port))
    finally:
        for one in sockets:
            one.close()
    before = cpu_seconds_before(process.pid)
    began = time.monotonic()
    os.kill(process.pid, signal.SIGCONT)
    if not ends:
        wait_for_lines(output, count)
        cpu = cpu_seconds_before(process.pid) - before
        process.send_signal(signal.SIGTERM)
        wait_with_usage(process)
        process.stderr.close()
        return cpu / count * 1e6
    usage = wait_with_usage(process)
    took = time.monotonic() - began
    process.stderr.close()
    if wall:
        return took / count * 1e6
    return (usage.ru_utime + usage.ru_stime - before) / count * 1e6


def wait_for_lines(output, count):
    """Until the file holds `count` lines, read from its end as it grows."""
    deadline = time.monotonic() + WAIT_LIMIT
    lines = 0
    with open(output, "rb") as shown:
        while lines < count:
            chunk = shown.read()
            lines += chunk.count(b"\n")
            if not chunk:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"{lines} lines of {count} shown")
                time.sleep(0.002)


LATENCY_SENDS = 50  # a round's datagrams, a lone one and one right after another each time


def latency_once(quipcatch):
    """ms from a datagram's send to its line on quipcatch's standard output
    (a pipe), for lone datagrams, and for a datagram sent 0.2 ms after
    another (the one a wake-up's pause holds), each from the same sender."""
    process = subprocess.Popen([quipcatch, "-p", "0"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    port = read_port(process)
    lone, following = [], []
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            for _ in range(LATENCY_SENDS):
                time.sleep(0.02)
                began = time.perf_counter()
                sender.sendto(b"lone", ("127.0.0.1", port))
                if not read_line(process.stdout, 5):
                    raise RuntimeError("quipcatch showed no line for a lone datagram")
                lone.append((time.perf_counter() - began) * 1000)
                time.sleep(0.02)
                sender.sendto(b"first", ("127.0.0.1", port))
                time.sleep(0.0002)
                began = time.perf_counter()
                sender.sendto(b"second", ("127.0.0.1", port))
                while b"second" not in read_line(process.stdout, 5):
                    pass
                following.append((time.perf_counter() - began) * 1000)
    finally:
        process.send_signal(signal.SIGTERM)
        wait_with_usage(process)
        process.stdout.close()
        process.stderr.close()
    return lone, following


def latency_section(options, report):
    lone, following = [], []
    for round_number in range(options.rounds):
        say(f"latency: round {round_number + 1}")
        one, two = latency_once(options.quipcatch)
        lone += one
        following += two
    report.add("## Latency: a datagram's send to its line, ms", "",
               f"{LATENCY_SENDS} a round from one sender, quipcatch's output a pipe that the "
               "benchmark reads: lone datagrams 20 ms apart, and datagrams sent 0.2 ms after "
               "another; median, 90th percentile and most.", "")
    rows = []
    for name, values in (("lone", lone), ("0.2 ms after another", following)):
        ordered = sorted(values)
        rows.append([name, f"{statistics.median(ordered):.3f}",
                     f"{ordered[int(len(ordered) * 0.9)]:.3f}", f"{ordered[-1]:.3f}"])
    report.table(["datagram", "median", "90 %", "most"], rows)
    return lone, following


def listen_overflows():
    """The kernel's count of connections dropped from full listen queues."""
    try:
        shown = subprocess.run(["nstat", "-az", "TcpExtListenOverflows"], capture_output=True,
                               text=True, timeout=WAIT_LIMIT).stdout
    except FileNotFoundError:
        return None
    found = re.search(r"TcpExtListenOverflows\s+(\d+)", shown)
    return int(found.group(1)) if found else None


def connections_once(command, client, clients, env=None):
    """(wall seconds, receiver CPU µs a connection, listen overflows) for
    2000 short connections from `clients` clients at once."""
    overflows = listen_overflows()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    port = read_port(process)
    began = time.monotonic()
    each = CONNECTIONS // clients
    connecting = [subprocess.Popen([client, "connect", str(port), str(each)]) for _ in
                  range(clients)]
    for one in connecting:
        one.wait(timeout=WAIT_LIMIT)
    usage = wait_with_usage(process)
    took = time.monotonic() - began
    process.stderr.close()
    after = listen_overflows()
    dropped = after - overflows if overflows is not None and after is not None else None
    return took, (usage.ru_utime + usage.ru_stime) / CONNECTIONS * 1e6, dropped


def in_turns(items, round_number):
    turn = round_number % len(items)
    return items[turn:] + items[:turn]


def granted_line(runs_by_name):
    """What the system granted each receiver of a row, from ss."""
    granted = {name: sorted({r.granted for r in runs}) for name, runs in runs_by_name.items()}
    parts = [f"{name} {'/'.join(f'{g:,}' if g else '?' for g in values)}"
             for name, values in granted.items()]
    same = len({tuple(v) for v in granted.values()}) == 1
    return ("Buffers granted, read back with ss: " + ", ".join(parts)
            + ("." if same else " (not the same: read the row with that in mind)."))


def bursts_section(options, folder, floor, report):
    quipcast = os.path.abspath(options.quipcast)
    peer_receivers, missing = peers()
    found = [quipcatch_receiver(options.quipcatch), floor_receiver(floor, "line"),
             floor_receiver(floor, "udp")] + peer_receivers
    inputs = {lines: write_burst(folder, lines) for lines in BURSTS}
    runs = {}
    for round_number in range(options.rounds):
        for lines in BURSTS:
            say(f"bursts: round {round_number + 1}, {lines:,} lines")
            for receiver in in_turns(found, round_number):
                runs.setdefault((lines, receiver.name), []).append(
                    burst_once(receiver, [[quipcast]], [inputs[lines]], folder))
    report.add("## Bursts from one quipcast relay, UDP: lost %, messages shown a second, "
               "CPU µs a message shown", "",
               "Lines of 40 bytes, 8 MiB of buffer asked by each; "
               + (f"not installed here: {', '.join(missing)}; " if missing else "")
               + "ncat's UDP listen mode (-u -l) keeps to the first sender it hears, so it "
               "takes one relay only, and asks for no buffer; medians [range].", "")
    names = [r.name for r in found]
    report.table(["burst"] + names, [
        [f"{lines:,}"] + [f"{spread([r.lost for r in runs[(lines, n)]])} % · "
                          f"{statistics.median(r.rate for r in runs[(lines, n)]):,.0f}/s · "
                          f"{statistics.median(r.cpu for r in runs[(lines, n)]):.2f} µs"
                          for n in names] for lines in BURSTS])
    report.add(granted_line({n: runs[(BURSTS[0], n)] for n in names}), "",
               "quipcatch's peak memory (VmHWM): " + ", ".join(
                   f"{spread([r.rss for r in runs[(lines, 'quipcatch')]])} MiB at {lines:,}"
                   for lines in BURSTS) + ".", "")
    return runs


def stock_buffer_section(options, folder, floor, report):
    if not takes_buffer_option(options.quipcatch):
        report.add("## Bursts with Linux's stock buffer", "",
                   "Not measured: this quipcatch takes no --buffer.", "")
        return
    quipcast = os.path.abspath(options.quipcast)
    found = [quipcatch_receiver(options.quipcatch), floor_receiver(floor, "take"),
             floor_receiver(floor, "line")]
    inputs = {lines: write_burst(folder, lines) for lines in STOCK_BURSTS}
    runs = {}
    for round_number in range(options.rounds):
        say(f"stock buffer: round {round_number + 1}")
        for lines in STOCK_BURSTS:
            for receiver in in_turns(found, round_number):
                runs.setdefault((lines, receiver.name), []).append(burst_once(
                    receiver, [[quipcast]], [inputs[lines]], folder, buffer=STOCK_BUFFER))
    report.add(f"## Bursts with Linux's stock buffer ({STOCK_BUFFER:,} bytes asked, "
               "quipcatch --buffer): lost %, CPU µs a message shown", "")
    names = [r.name for r in found]
    report.table(["burst"] + names + ["quipcatch said it lost"], [
        [f"{lines:,}"] + [f"{spread([r.lost for r in runs[(lines, n)]])} % · "
                          f"{statistics.median(r.cpu for r in runs[(lines, n)]):.2f} µs"
                          for n in names]
        + [spread([100 * r.told / lines for r in runs[(lines, "quipcatch")]]) + " %"]
        for lines in STOCK_BURSTS])
    report.add(granted_line({n: runs[(STOCK_BURSTS[0], n)] for n in names}), "")


def row_name(row):
    relays, size, lines = row
    return f"{relays} × {lines // relays:,} of {size:,} B"


def numbered_inputs(folder, row):
    relays, size, lines = row
    return [write_numbered(folder, r, lines // relays, size) for r in range(relays)]


def many_senders_section(options, folder, floor, report, sockets):
    """Relays at once behind a barrier, to the bare and fair floors on as
    many sockets as quipcatch, and to quipcatch."""
    quipcast = os.path.abspath(options.quipcast)
    found = [floor_receiver(floor, "take", sockets), floor_receiver(floor, "line", sockets,
                                                                     "fair floor"),
             quipcatch_receiver(options.quipcatch)]
    runs = {}
    for row in MANY_ROWS:
        inputs = numbered_inputs(folder, row)
        for round_number in range(options.rounds):
            say(f"many senders: {row_name(row)}, round {round_number + 1}")
            for receiver in in_turns(found, round_number):
                runs.setdefault((row, receiver.name), []).append(burst_once(
                    receiver, [[quipcast]] * row[0], inputs, folder,
                    check_order=not receiver.counts_itself))
        for path in inputs:
            os.unlink(path)
    report.add("## Many senders at once, UDP", "",
               "quipcast relays started behind one barrier, so that they send at once; "
               f"{sockets} sockets on the port for each receiver (quipcatch's here), a thread "
               "each: the bare floor only takes the datagrams, what the sockets can take at "
               "all; the fair floor writes quipcatch's line for each, each thread a batch a "
               "write of its own, the simplest design of quipcatch's work. Lost %, CPU µs a "
               "message shown; lines out of their sender's order or twice; what quipcatch "
               "said the system dropped against what it sent less what it showed; its peak "
               "memory.", "")
    rows = []
    for row in MANY_ROWS:
        mine = runs[(row, "quipcatch")]
        rows.append([row_name(row)]
                    + [f"{spread([r.lost for r in runs[(row, n.name)]], 1)} % · "
                       f"{statistics.median(r.cpu for r in runs[(row, n.name)]):.2f} µs"
                       for n in found]
                    + [str(max(r.order_faults for n in found if not n.counts_itself
                               for r in runs[(row, n.name)])),
                       f"{sum(r.told == r.sent - r.shown for r in mine)} of {len(mine)}"
                       + f" ({sum(r.shown < r.sent for r in mine)} lossy)",
                       spread([r.rss for r in mine], 1) + " MiB"])
    report.table(["relays × lines"] + [r.name for r in found]
                 + ["order faults, most", "told = sent − shown", "quipcatch peak RSS"], rows)
    report.add(granted_line({n.name: runs[(MANY_ROWS[0], n.name)] for n in found}), "")
    return runs


def sockets_section(options, folder, floor, report, sockets):
    """The floors with more sockets than quipcatch's: whether more would
    lower the loss."""
    quipcast = os.path.abspath(options.quipcast)
    counts = sorted({8, 15, os.cpu_count() or 1, sockets})
    found = [floor_receiver(floor, mode, count, f"{name}, {count} sockets")
             for count in counts for mode, name in (("take", "bare"), ("line", "fair"))]
    runs = {}
    for row in SOCKETS_ROWS:
        inputs = numbered_inputs(folder, row)
        for round_number in range(options.rounds):
            say(f"sockets: {row_name(row)}, round {round_number + 1}")
            for receiver in in_turns(found, round_number):
                runs.setdefault((row, receiver.name), []).append(burst_once(
                    receiver, [[quipcast]] * row[0], inputs, folder))
        for path in inputs:
            os.unlink(path)
    report.add("## Sockets on the port: the floors with 8, 15 and one a CPU", "",
               f"Lost %, CPU µs a message shown (8 MiB asked by each socket; quipcatch opens "
               f"{sockets} here, {os.cpu_count()} CPUs).", "")
    report.table(["relays × lines"] + [r.name for r in found],
                 [[row_name(row)] + [f"{spread([r.lost for r in runs[(row, n.name)]], 1)} % · "
                                     f"{statistics.median(r.cpu for r in runs[(row, n.name)]):.2f}"
                                     " µs" for n in found] for row in SOCKETS_ROWS])
    return runs


def drained_section(options, folder, floor, report, quipcatch, notifier_folder):
    """Drained alone, by size, by senders taking turns, and with --notify."""
    def catch(*extra):
        return lambda count: [quipcatch, "-p", "0", "--count", str(count), *extra]

    def floor_of(mode):
        return lambda count: [floor, mode, "0", str(count), str(BUFFER)]

    shown = os.path.join(folder, "drained")
    lanes = [quipcatch, "-p", "0"]
    rows = {}  # (row name, receiver) -> [µs]
    # Each receiver of a size, and the floor it is set against.
    sized = {"quipcatch --count": (catch(), "line floor"),
             "quipcatch (lanes)": (None, "line floor, to a file"),
             "quipcatch --json": (catch("--json"), "JSON floor"),
             "floor": (floor_of("udp"), "line floor"), "line floor": (floor_of("line"), None),
             "line floor, to a file": (floor_of("line"), None),
             "JSON floor": (floor_of("json"), None)}
    turned = {"quipcatch --count": catch(), "quipcatch (lanes)": None,
              "line floor": floor_of("line"), "line floor, to a file": floor_of("line")}
    no_notifier = dict(os.environ, PATH=os.path.join(notifier_folder, "none"))
    fast_notifier = dict(os.environ, PATH=os.path.join(notifier_folder, "fast") + os.pathsep
                         + os.environ["PATH"])
    notified = {"quipcatch --count": (catch(), None),
                "quipcatch --notify, no notifier": (catch("--notify"), no_notifier),
                "quipcatch --notify, a notifier that ends at once": (catch("--notify"),
                                                                     fast_notifier)}
    for round_number in range(options.rounds):
        say(f"drained alone: round {round_number + 1}")
        for size, count in DRAINED.items():
            for name in in_turns(list(sized), round_number):
                command = sized[name][0]
                to_file = shown if name.endswith("to a file") else None
                rows.setdefault((f"{size:,} B", name), []).append(
                    drained_once(command(count), count, size, output=to_file) if command else
                    drained_once(lanes, count, size, output=shown, ends=False))
        for senders in TURNS:
            for name in in_turns(list(turned), round_number):
                rows.setdefault((f"{senders} senders taking turns", name), []).append(
                    drained_once(turned[name](DRAINED[40]), DRAINED[40], 40, senders,
                                 output=shown if name.endswith("to a file") else None)
                    if turned[name] else
                    drained_once(lanes, DRAINED[40], 40, senders, output=shown, ends=False))
        for name in in_turns(list(notified), round_number):
            command, env = notified[name]
            rows.setdefault(("--notify", name), []).append(
                drained_once(command(DRAINED[40]), DRAINED[40], 40, env=env))

    def over(row, name, reference):
        return [ratio(a, b) for a, b in zip(rows[(row, name)], rows[(row, reference)])]

    report.add("## Drained alone: CPU µs a message", "",
               "The datagrams queued before the receiver runs (8,000 of 40 bytes, 3,000 of "
               "1,000, 120 of 60,000), its output to /dev/null; the line floor writes "
               "quipcatch's own line, the JSON floor its --json line; quipcatch --count keeps to "
               "the loop's one socket, quipcatch with no --count shows them on a lane "
               "(its output to a file, its CPU read once every line is there, set beside the "
               "line floor's to a file); each floor's buffers are touched before it "
               "listens.", "")
    table = []
    for size in DRAINED:
        row = f"{size:,} B"
        for name, (_, reference) in sized.items():
            table.append([row, name, spread(rows[(row, name)]),
                          f"{spread(over(row, name, reference))} ({reference})" if reference
                          else ""])
    for senders in TURNS:
        row = f"{senders} senders taking turns"
        for name in turned:
            reference = "line floor, to a file" if name == "quipcatch (lanes)" else "line floor"
            table.append([f"40 B, {row}", name, spread(rows[(row, name)]),
                          f"{spread(over(row, name, reference))} ({reference})"
                          if not name.startswith("line floor") else ""])
    report.table(["datagrams", "receiver", "µs a message", "over its floor"], table)
    report.add("## --notify, drained alone: CPU µs a message", "",
               "8,000 datagrams of 40 bytes; no notifier: notify-send is not on the PATH; the "
               "fast one ends at once (at most four start a second).", "")
    report.table(["receiver", "µs a message", "over no --notify"],
                 [[name, spread(rows[("--notify", name)]),
                   spread(over("--notify", name, "quipcatch --count"))] for name in notified])
    return rows, over


def connections_section(options, floor, report):
    quipcatch = options.quipcatch
    connections = {}
    for round_number in range(options.rounds):
        say(f"connections: round {round_number + 1}")
        for clients in (1, CLIENTS):
            for name, command in in_turns([
                    ("quipcatch", [quipcatch, "-p", "0", "--count", str(CONNECTIONS)]),
                    ("floor", [floor, "tcp", "0", str(CONNECTIONS)])], round_number):
                connections.setdefault((clients, name), []).append(
                    connections_once(command, floor, clients))
    report.add(f"## {CONNECTIONS:,} short TCP connections", "",
               "Wall time from the first connect to the receiver's end, the receiver's CPU per "
               "connection, and listen queue overflows (nstat TcpExtListenOverflows"
               + (", in the benchmark's own network" if options.own_network
                  else ", the whole machine's: no network of its own could be made") + ").", "")
    rows = []
    for clients in (1, CLIENTS):
        for name in ("quipcatch", "floor"):
            runs = connections[(clients, name)]
            dropped = [r[2] for r in runs if r[2] is not None]
            rows.append([f"{clients} client{'s' if clients > 1 else ''}", name,
                         spread([r[0] for r in runs]) + " s", spread([r[1] for r in runs]),
                         str(max(dropped)) if dropped else "(no nstat)"])
    report.table(["clients", "receiver", "wall", "CPU µs a connection", "overflows, most"],
                 rows)
    return connections


def start_up_section(options, folder, report):
    """quipcatch's start-up, listening and stopping at once, with hyperfine
    -N (no shell whose start-up would be taken off the figures)."""
    if not shutil.which("hyperfine"):
        report.add("## Start-up", "", "Not measured: hyperfine is not installed.", "")
        return
    export = os.path.join(folder, "hyperfine.json")
    commands = [f"{options.quipcatch} --version",
                f"{options.quipcatch} -p 0 --seconds 0.001"]
    medians = {command: [] for command in commands}
    for _ in range(options.rounds):
        subprocess.run(["hyperfine", "-N", "--warmup", "20", "--runs", "200", "--style", "none",
                        "--export-json", export, *commands], check=True, timeout=10 * WAIT_LIMIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(export) as results:
            for command, result in zip(commands, json.load(results)["results"]):
                medians[command].append(result["median"] * 1000)
    report.add("## quipcatch's start-up (hyperfine -N), ms", "",
               "--seconds 0.001 opens both sockets, waits a millisecond and stops.", "")
    report.table(["command", "ms"], [[f"`quipcatch {c.split(' ', 1)[1]}`", spread(m, 3)]
                                     for c, m in medians.items()])


def targets_section(report, bursts, many, over, connections, latency, sockets):
    """The targets of the sections that ran."""
    report.add("## Targets", "")
    if bursts:
        burst_targets(report, bursts)
    if many:
        many_targets(report, many)
    if over:
        drained_targets(report, over)
    if bursts and many:
        growth = max(statistics.median(r.rss for r in many[(row, "quipcatch")])
                     for row in MANY_ROWS) - statistics.median(
            r.rss for r in bursts[(BURSTS[0], "quipcatch")])
        most = TARGET_MANY_RSS_GROWTH * sockets
        report.add(f"- peak memory under many senders: {growth:+.1f} MiB over a burst from one "
                   f"relay (≤ {most:g}: {TARGET_MANY_RSS_GROWTH:g} a socket, {sockets} sockets): "
                   + report.check(growth <= most, "memory under many senders"))
    if latency:
        worst = max(max(latency[0]), statistics.median(latency[1]))
        report.add(f"- latency: a lone datagram's at most {max(latency[0]):.2f} ms, one right "
                   f"after another's {statistics.median(latency[1]):.2f} ms in the median "
                   f"(≤ {TARGET_LATENCY} ms): " + report.check(worst <= TARGET_LATENCY,
                                                                "latency"))
    if connections:
        connection_targets(report, connections)
    report.add("")


def burst_targets(report, bursts):
    lossless = all(max(r.lost for r in bursts[(lines, "quipcatch")]) == 0 for lines in BURSTS)
    report.add("- bursts from one relay, no loss in any round: " + report.check(lossless,
                                                                               "one relay"))
    steady = max(ratio(a.cpu, b.cpu) for a, b in zip(bursts[(BURSTS[-1], "quipcatch")],
                                                      bursts[(BURSTS[-1], "line floor")]))
    report.add(f"- one steady relay ({BURSTS[-1]:,} lines): CPU a message at most "
               f"{steady:.2f}x the line floor's in a round (≤ {TARGET_STEADY}): "
               + report.check(steady <= TARGET_STEADY, "one steady relay's CPU"))


def many_targets(report, many):
    for row in MANY_ROWS:
        mine = statistics.median(r.lost for r in many[(row, "quipcatch")])
        fair = statistics.median(r.lost for r in many[(row, "fair floor")])
        bare = statistics.median(r.lost for r in many[(row, "bare floor")])
        if row[0] == 8 and row[1] == 1000:
            met = mine <= TARGET_FAIR_8 * fair
            aim = f"≤ {TARGET_FAIR_8:g} of the fair floor's"
        elif row[0] >= 64:
            met = mine <= fair
            aim = "≤ the fair floor's"
        else:
            met, aim = None, "for information"
        text = (f"- {row_name(row)}: quipcatch lost {mine:.1f} %, the fair floor {fair:.1f} %, "
                f"the bare floor {bare:.1f} % ({aim})")
        report.add(text + (": " + report.check(met, f"loss at {row_name(row)}")
                           if met is not None else ""))
    faults = max(r.order_faults for (row, name), runs in many.items() if name == "quipcatch"
                 for r in runs)
    report.add(f"- many senders: each sender's lines in order, every line once ({faults} "
               "faults, most): " + report.check(faults == 0, "many senders' order"))
    mine = [r for (row, name), runs in many.items() if name == "quipcatch" for r in runs]
    lossy = [r for r in mine if r.shown < r.sent]
    said = all(r.told == r.sent - r.shown for r in mine)
    report.add(f"- many senders: the loss quipcatch told equals what was sent less what it "
               f"showed, in every run ({len(mine)} runs, {len(lossy)} of them lossy): "
               + report.check(said and bool(lossy), "loss told"))


def drained_targets(report, over):
    for size, target in TARGET_DRAINED.items():
        for name in ("quipcatch --count", "quipcatch (lanes)"):
            reference = "line floor, to a file" if name == "quipcatch (lanes)" else "line floor"
            worst = statistics.median(over(f"{size:,} B", name, reference))
            report.add(f"- drained alone at {size:,} B, {name}: {worst:.2f}x the {reference} "
                       f"(≤ {target}): " + report.check(worst <= target,
                                                        f"drained at {size} B, {name}"))
        json_over = statistics.median(over(f"{size:,} B", "quipcatch --json", "JSON floor"))
        report.add(f"- drained alone at {size:,} B, --json: {json_over:.2f}x the JSON floor "
                   f"(≤ {TARGET_JSON}): " + report.check(json_over <= TARGET_JSON,
                                                         f"--json at {size} B"))
    notify = statistics.median(over("--notify", "quipcatch --notify, no notifier",
                                    "quipcatch --count"))
    report.add(f"- --notify with no notifier: {notify:.2f}x no --notify (≤ {TARGET_NOTIFY}): "
               + report.check(notify <= TARGET_NOTIFY, "--notify, no notifier"))


def connection_targets(report, connections):
    runs = connections[(CLIENTS, "quipcatch")]
    dropped = [r[2] for r in runs if r[2] is not None]
    report.add(f"- {CLIENTS} clients at once, listen overflows: "
               + (str(max(dropped)) if dropped else "not measured (no nstat)") + ": "
               + report.check(bool(dropped) and max(dropped) == 0, "listen overflows"))
    cpu = ratio(statistics.median(r[1] for r in runs),
                statistics.median(r[1] for r in connections[(CLIENTS, "floor")]))
    report.add(f"- CPU per connection, {CLIENTS} clients: {cpu:.2f}x the floor "
               f"(≤ {TARGET_CONNECTION_CPU}): " + report.check(cpu <= TARGET_CONNECTION_CPU,
                                                               "connection CPU"))


def wine_section(options, floor, folder, report):
    exe = os.path.abspath(options.exe)
    wine = wine_loader(options)
    floor_exe = os.path.join(folder, "floor-receiver.exe")
    say("Wine: making a prefix of the benchmark's own")
    env, start_seconds = start_wine(wine, options.mingw, "floor-receiver-win32.c", floor_exe,
                                    folder)
    try:
        drained, losses, connections = {}, [], {}
        commands = {"quipcatch.exe": [wine, exe, "-p", "0", "--count", str(WINE_DRAINED)],
                    "floor-receiver.exe": [wine, floor_exe, "udp", "0", str(WINE_DRAINED)]}
        connecting = {"quipcatch.exe": [wine, exe, "-p", "0", "--count", str(CONNECTIONS)],
                      "floor-receiver.exe": [wine, floor_exe, "tcp", "0", str(CONNECTIONS)]}
        burst_input = write_burst(folder, WINE_BURST)
        catch = Receiver("quipcatch.exe", lambda folder, out, buffer: named(popen(
            [wine, exe, "-p", "0"], out, env)))
        for round_number in range(options.rounds):
            say(f"Wine: round {round_number + 1}")
            for name in in_turns(list(commands), round_number):
                drained.setdefault(name, []).append(
                    drained_once(commands[name], WINE_DRAINED, env=env, wall=True))
                connections.setdefault(name, []).append(
                    connections_once(connecting[name], floor, 1, env))
            losses.append(burst_once(catch, [[wine, os.path.abspath(options.quipcast_exe)]],
                                     [burst_input], folder, env=env).lost)
        over = [ratio(a, b) for a, b in zip(drained["quipcatch.exe"],
                                            drained["floor-receiver.exe"])]
        report.add("## quipcatch.exe under Wine", "",
                   f"{wine}, one warm wineserver of a prefix of the benchmark's own; µs a message "
                   "is wall time (the program's and wineserver's), drained alone from a filled "
                   "socket; floor-receiver.exe takes every datagram that waits, until "
                   "WSAEWOULDBLOCK, and writes them with one write a wake-up.", "")
        report_wine_start(report, start_seconds)
        report.table(
            ["receiver", "drained alone, µs a message", f"{CONNECTIONS:,} connections, 1 client"],
            [[name, spread(drained[name]), spread([c[0] for c in connections[name]]) + " s"]
             for name in commands])
        report.add(f"- drained alone: {statistics.median(over):.2f}x floor-receiver.exe "
                   f"(≤ {TARGET_WINE_DRAINED}): "
                   + report.check(statistics.median(over) <= TARGET_WINE_DRAINED, "Wine drained"))
        seconds = statistics.median(c[0] for c in connections["quipcatch.exe"])
        report.add(f"- {CONNECTIONS:,} connections from one client: {seconds:.2f} s "
                   f"(< {TARGET_WINE_CONNECTIONS} s): "
                   + report.check(seconds < TARGET_WINE_CONNECTIONS, "Wine connections"))
        report.add(f"- a burst of {WINE_BURST:,} lines from quipcast.exe: {spread(losses)} % lost "
                   "(aim: none)", "")
    finally:
        stop_wine(env)


def plugin_section(options, folder, report):
    """The Pidgin plug-in in purple_host, against quipcatch."""
    plugin, host = os.path.abspath(options.pidgin_plugin), os.path.abspath(options.purple_host)
    quipcast = os.path.abspath(options.quipcast)

    def host_command(*more):
        home = tempfile.mkdtemp(dir=folder)  # libpurple's user folder
        # A port of its own: the plug-in takes none the system picks.
        return [host, plugin, home, "--int", f"/plugins/core/quipcast/port={free_port()}",
                "--plain", "--no-commands", *more]

    # The plug-in asks for quipcatch's default buffer, as every row does.
    plugged = Receiver("pidgin plug-in", lambda folder, out, buffer: named(popen(
        host_command(), out)))
    inputs = {lines: write_burst(folder, lines) for lines in PLUGIN_BURSTS}
    runs, drained = {}, {}
    for round_number in range(options.rounds):
        say(f"the Pidgin plug-in: round {round_number + 1}")
        for lines in PLUGIN_BURSTS:
            runs.setdefault(lines, []).append(
                burst_once(plugged, [[quipcast]], [inputs[lines]], folder))
        # A message's cost is the difference between two drains, so that what
        # a run costs once (the first use of each library's code, libpurple's
        # timers) is no message's.
        commands = {"pidgin plug-in": lambda count: host_command("--count", str(count)),
                    "quipcatch": lambda count: [options.quipcatch, "-p", "0", "--count",
                                                str(count)]}
        for name in in_turns(list(commands), round_number):
            few, many = (drained_once(commands[name](count), count) * count
                         for count in PLUGIN_DRAINED)
            drained.setdefault(name, []).append((many - few) / (PLUGIN_DRAINED[1] -
                                                                PLUGIN_DRAINED[0]))
    over = [a / b for a, b in zip(drained["pidgin plug-in"], drained["quipcatch"])]
    report.add("## The Pidgin plug-in, headless", "",
               "quipcast-pidgin.so in a libpurple program with no user interface, each text a "
               "formatted notification written as a line; bursts of lines of 40 bytes from one "
               "quipcast relay over UDP; drained alone, the CPU of a drain of "
               f"{PLUGIN_DRAINED[1]:,} datagrams of 40 bytes less that of {PLUGIN_DRAINED[0]:,}, "
               "a message, for each.", "")
    report.table(["receiver"] + [f"{lines:,} lines: lost %, a second, CPU a message"
                                 for lines in PLUGIN_BURSTS]
                 + ["drained alone, CPU µs a message", "over quipcatch"],
                 [["pidgin plug-in"] + [
                     f"{spread([r.lost for r in runs[lines]])} % · "
                     f"{statistics.median(r.rate for r in runs[lines]):,.0f}/s · "
                     f"{statistics.median(r.cpu for r in runs[lines]):.2f} µs"
                     for lines in PLUGIN_BURSTS] + [spread(drained["pidgin plug-in"]),
                                                    spread(over)],
                  ["quipcatch"] + [""] * len(PLUGIN_BURSTS) + [spread(drained["quipcatch"]), ""]])
    lossless = all(max(r.lost for r in runs[lines]) == 0 for lines in PLUGIN_BURSTS)
    report.add("- the plug-in, bursts from one relay, no loss in any round: "
               + report.check(lossless, "plug-in bursts"))
    worst = statistics.median(over)
    report.add(f"- the plug-in drained alone: {worst:.2f}x quipcatch (≤ {TARGET_PLUGIN_DRAINED}): "
               + report.check(worst <= TARGET_PLUGIN_DRAINED, "plug-in drained alone"), "")
    plugin_many_senders(options, folder, report, host_command)


def lateness(said):
    """The median and most lateness, ms, that purple_host --lateness said."""
    found = re.search(rb"lateness: median ([\d.]+) ms, most ([\d.]+) ms", said)
    if not found:
        raise RuntimeError(f"no lateness said: {said[-200:]!r}")
    return float(found.group(1)), float(found.group(2))


def plugin_many_senders(options, folder, report, host_command):
    """8 relays at once behind a barrier, to the plug-in (its main loop timed
    all along) and to quipcatch in the same rounds; the main loop also timed
    with no traffic, for as long."""
    quipcast = os.path.abspath(options.quipcast)
    plugged = Receiver("pidgin plug-in", lambda folder, out, buffer: named(popen(
        host_command("--lateness"), out)))
    receivers = [plugged, quipcatch_receiver(options.quipcatch)]
    inputs = numbered_inputs(folder, PLUGIN_MANY)
    runs, idle = {}, []
    for round_number in range(options.rounds):
        say(f"the Pidgin plug-in, {row_name(PLUGIN_MANY)}: round {round_number + 1}")
        for receiver in in_turns(receivers, round_number):
            runs.setdefault(receiver.name, []).append(burst_once(
                receiver, [[quipcast]] * PLUGIN_MANY[0], inputs, folder))
        seconds = statistics.median(max(r.sent / max(r.rate, 1), 0.5)
                                    for r in runs["pidgin plug-in"])
        with open(os.devnull, "wb") as out:
            process, _ = named(popen(host_command("--lateness"), out))
            time.sleep(seconds)
            process.send_signal(signal.SIGTERM)
            _, said = process.communicate(timeout=WAIT_LIMIT)
        idle.append(lateness(said))
    for path in inputs:
        os.unlink(path)
    loaded = [lateness(r.said) for r in runs["pidgin plug-in"]]
    report.add(f"## The Pidgin plug-in, {row_name(PLUGIN_MANY)} at once", "",
               f"{PLUGIN_MANY[0]} quipcast relays started behind one barrier, {PLUGIN_MANY[2]:,} "
               f"datagrams of {PLUGIN_MANY[1]} bytes in all, to the plug-in in purple_host and to "
               "quipcatch, in turns in each round. Lost %; what each told of the system's drops "
               "in all, against what was sent less what it showed; the plug-in's main loop, a "
               "10 ms GLib timer's lateness (median and most) under that load and with no "
               "traffic.", "")
    rows = []
    for name in ("pidgin plug-in", "quipcatch"):
        mine = runs[name]
        rows.append([name, spread([r.lost for r in mine], 1) + " %",
                     f"{sum(r.told == r.sent - r.shown for r in mine)} of {len(mine)}"
                     f" ({sum(r.shown < r.sent for r in mine)} lossy)",
                     (f"{spread([m for m, _ in loaded])} · {spread([w for _, w in loaded])} ms"
                      if name == "pidgin plug-in" else ""),
                     (f"{spread([m for m, _ in idle])} · {spread([w for _, w in idle])} ms"
                      if name == "pidgin plug-in" else "")])
    report.table(["receiver", "lost %", "told = sent − shown", "main loop late, loaded",
                  "idle"], rows)
    over = statistics.median(a.lost - b.lost for a, b in zip(runs["pidgin plug-in"],
                                                             runs["quipcatch"]))
    report.add(f"- the plug-in's loss over quipcatch's, 8 relays at once: {over:.1f} points "
               f"(≤ {TARGET_PLUGIN_MANY}): "
               + report.check(over <= TARGET_PLUGIN_MANY, "plug-in many senders"),
               "- the plug-in told every loss: "
               + report.check(all(r.told == r.sent - r.shown for r in runs["pidgin plug-in"]),
                              "plug-in loss told"), "")


SECTIONS = ["bursts", "stock", "many", "sockets", "drained", "latency", "connections",
            "start-up"]


def plots_section(report, path, bursts, many):
    """Loss and CPU a message against relays at once and against burst
    size, as PNG files beside the report."""
    try:
        import plots
    except ImportError as missing:
        report.add("## Plots", "", f"None: {missing.name} is not installed for this Python "
                   "(Debian's python3-matplotlib is for /usr/bin/python3).", "")
        return
    folder = os.path.dirname(os.path.abspath(path))
    written = []
    if many:
        by_relays = {}
        for (row, name), runs in many.items():
            relays, size, _ = row
            if size == 40:
                by_relays.setdefault(name, []).append(
                    (relays, statistics.median(r.lost for r in runs),
                     statistics.median(r.cpu for r in runs)))
        written.append(plots.against(
            os.path.join(folder, "receivers-relays.png"), by_relays, "relays at once",
            "Datagrams of 40 B from relays at once, 200,000 in all"))
    if bursts:
        by_burst = {}
        for (lines, name), runs in bursts.items():
            by_burst.setdefault(name, []).append(
                (lines, statistics.median(r.lost for r in runs),
                 statistics.median(r.cpu for r in runs)))
        written.append(plots.against(
            os.path.join(folder, "receivers-bursts.png"), by_burst, "lines in the burst",
            "Bursts of lines of 40 B from one relay"))
    report.add("## Plots", "", "Beside this report: "
               + ", ".join(os.path.basename(w) for w in written) + ".", "")


def write_notifiers(folder):
    """A folder with no notify-send, and one whose notify-send ends at once."""
    os.makedirs(os.path.join(folder, "none"))
    os.makedirs(os.path.join(folder, "fast"))
    fast = os.path.join(folder, "fast", "notify-send")
    with open(fast, "w") as script:
        script.write("#!/bin/sh\nexit 0\n")
    os.chmod(fast, 0o755)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quipcatch")
    parser.add_argument("--quipcast", required=True, help="the relay that sends the bursts")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pidgin-plugin", help="also run this quipcast-pidgin.so")
    parser.add_argument("--purple-host", help="the libpurple program that loads it")
    parser.add_argument("--quipcast-exe", help="the quipcast.exe that sends its burst")
    add_wine_options(parser, "also run this quipcatch.exe under Wine", "the floor receiver .exe")
    parser.add_argument("--report", help="also write the report to this file, and its plots "
                        "(PNG, with matplotlib) beside it")
    parser.add_argument("--sections", default=",".join(SECTIONS),
                        help="the sections to run, by name: " + ", ".join(SECTIONS)
                        + " (the targets are those of the sections run)")
    options = parser.parse_args()
    options.sections = set(options.sections.split(","))
    if not options.sections <= set(SECTIONS):
        parser.error(f"no such section: {', '.join(options.sections - set(SECTIONS))}")
    if options.exe and not options.quipcast_exe:
        parser.error("--exe needs --quipcast-exe")
    if options.pidgin_plugin and not options.purple_host:
        parser.error("--pidgin-plugin needs --purple-host")
    options.quipcatch = os.path.abspath(options.quipcatch)
    options.own_network = enter_own_network()

    report = Report(options.report)
    report.add("# quipcatch and its peers", "",
               f"{options.rounds} rounds, medians [range]; {os.uname().machine}, "
               f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the start, "
               f"{time.strftime('%Y-%m-%d')}; "
               + ("in a network namespace of its own." if options.own_network
                  else "in the machine's network (no namespace of its own could be made)."), "")
    run = options.sections
    with tempfile.TemporaryDirectory(prefix="quipcatch-bench-") as folder:
        floor = os.path.join(folder, "floor-receiver")
        subprocess.run(["cc", "-O2", "-pthread", "-o", floor,
                        os.path.join(HERE, "floor-receiver.c")], check=True, timeout=WAIT_LIMIT)
        write_notifiers(os.path.join(folder, "notifiers"))
        sockets = quipcatch_sockets(options.quipcatch)
        bursts = bursts_section(options, folder, floor, report) if "bursts" in run else None
        if "stock" in run:
            stock_buffer_section(options, folder, floor, report)
        many = many_senders_section(options, folder, floor, report, sockets) \
            if "many" in run else None
        if "sockets" in run:
            sockets_section(options, folder, floor, report, sockets)
        over = drained_section(options, folder, floor, report, options.quipcatch,
                               os.path.join(folder, "notifiers"))[1] if "drained" in run else None
        latency = latency_section(options, report) if "latency" in run else None
        connections = connections_section(options, floor, report) \
            if "connections" in run else None
        if "start-up" in run:
            start_up_section(options, folder, report)
        targets_section(report, bursts, many, over, connections, latency, sockets)
        if options.pidgin_plugin:
            plugin_section(options, folder, report)
        if options.exe:
            wine_section(options, floor, folder, report)
        if options.report:
            plots_section(report, options.report, bursts, many)
    report.add(f"Load average at the end: {os.getloadavg()[0]:.1f}.", "")
    report.summary()
    return 0


if __name__ == "__main__":
    sys.exit(main())
