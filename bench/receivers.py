#!/usr/bin/env python3
"""quipcatch against a floor receiver and its peers, printed as a Markdown
report in the style of peers.py: what a burst loses, what a message costs
drained alone, and what short TCP connections cost; under Wine too.

usage: receivers.py QUIPCATCH --quipcast QUIPCAST [--rounds N]
                    [--exe QUIPCATCH_EXE --quipcast-exe QUIPCAST_EXE
                     [--wine WINE] [--mingw CC]]

It builds its own floor receiver (floor-receiver.c beside this file: 64
datagrams a recvmmsg into a buffer as large as quipcatch asks for, one
write of the lines per batch; an accept loop; a client of short
connections) with cc, and with --exe a floor receiver .exe
(floor-receiver-win32.c) with MinGW.
  - Bursts: one quipcast relay sends 10k, 100k and 1M lines of 40 bytes
    over UDP to each receiver in turn: quipcatch, the floor, socat
    (socat -u UDP-RECV:port -), a Python receiver with a 32 MiB buffer
    asked for, and rsyslogd's imudp (a process of the benchmark's own, on a
    loopback port, with a private configuration), each where installed.
    A receiver is stopped once its output has not grown for half a second
    after the sender ended; what it wrote is counted.
  - Drained alone: the receiver is stopped (SIGSTOP), its socket filled,
    then let go; the CPU time it takes to show them all, per message.
  - Connections: 2000 short TCP connections of one byte, from one client
    and from 8 at once; wall time, the receiver's CPU per connection, and
    the kernel's count of listen queue overflows (nstat), against the
    floor's accept loop.
Every figure is a median [range] over the rounds, the receivers taking
turns. Exit status 1 if a target is missed.
"""

import argparse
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
from peers import Report, build_setting, spread, start_wine  # noqa: E402

LINE = b"q" * 39 + b"."  # every line of a burst; what a receiver shows of it is counted
BURSTS = [10_000, 100_000, 1_000_000]
DRAINED = 8000        # datagrams queued before a receiver is let go
CONNECTIONS = 2000
CLIENTS = 8
WINE_BURST = 10_000
WINE_DRAINED = 5000
TARGET_DRAINED = 1.5          # quipcatch's µs a message over the floor's
TARGET_CONNECTION_CPU = 1.2   # quipcatch's CPU per connection over the floor's
TARGET_WINE_CONNECTIONS = 3.0  # seconds for 2000 from one client


def read_port(process):
    """The port a receiver names on its standard error, its first line."""
    line = process.stderr.readline()
    found = re.search(rb"port (\d+)", line) or re.fullmatch(rb"(\d+)\r?\n", line)
    if not found:
        process.kill()
        raise RuntimeError(f"no port from {process.args}: {line!r}")
    return int(found.group(1))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


PYTHON_RECEIVER = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32 << 20)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], file=sys.stderr, flush=True)
out = sys.stdout.buffer
while True:
    out.write(s.recv(65536) + b"\\n")
"""


class Receiver:
    """A UDP receiver of the bursts: how it starts, where it listens, and how
    many of the burst's lines it wrote."""

    def __init__(self, name, start):
        self.name = name
        self.start = start  # (folder, output file) -> (process, port)

    def count(self, output):
        with open(output, "rb") as shown:
            data = shown.read()
        if self.name == "socat":  # the payloads back to back, no line ends
            return data.count(LINE)
        return sum(1 for line in data.split(b"\n") if line.endswith(LINE)
                   or line.endswith(LINE + b"\r"))


def receivers(quipcatch, floor):
    def popen(command, output, **options):
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.PIPE, **options)

    found = [
        Receiver("quipcatch", lambda folder, out: named(popen([quipcatch, "-p", "0"], out))),
        Receiver("floor", lambda folder, out: named(popen([floor, "udp", "0", "0"], out))),
    ]
    if shutil.which("socat"):
        def socat(folder, out):
            port = free_port()
            process = popen(["socat", "-u", f"UDP-RECV:{port},bind=127.0.0.1", "-"], out)
            wait_until_bound(port)
            return process, port
        found.append(Receiver("socat", socat))
    found.append(Receiver("python", lambda folder, out: named(
        popen([sys.executable, "-c", PYTHON_RECEIVER], out))))
    rsyslogd = shutil.which("rsyslogd") or (os.path.exists("/usr/sbin/rsyslogd")
                                            and "/usr/sbin/rsyslogd")
    if rsyslogd:
        found.append(Receiver("rsyslog imudp", lambda folder, out: rsyslog(rsyslogd, folder,
                                                                            out)))
    return found


def named(process):
    return process, read_port(process)


def wait_until_bound(port, transport=socket.SOCK_DGRAM):
    """Until something holds the loopback port (a peer that names no port)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with socket.socket(socket.AF_INET, transport) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                return
        time.sleep(0.02)
    raise RuntimeError(f"nothing came to listen on port {port}")


def rsyslog(rsyslogd, folder, out):
    """rsyslogd in the foreground, with a configuration of ours only: imudp
    on a loopback port, each message's raw text as a line of the output."""
    port = free_port()
    work = tempfile.mkdtemp(dir=folder)
    configuration = os.path.join(work, "rsyslog.conf")
    with open(configuration, "w") as conf:
        conf.write(f'global(workDirectory="{work}")\n'
                   'module(load="imudp")\n'
                   f'input(type="imudp" address="127.0.0.1" port="{port}")\n'
                   'template(name="raw" type="string" string="%rawmsg%\\n")\n'
                   f'action(type="omfile" file="/dev/stdout" template="raw")\n')
    process = subprocess.Popen([rsyslogd, "-n", "-f", configuration, "-i",
                                os.path.join(work, "pid")], stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.PIPE)
    wait_until_bound(port)
    return process, port


def stop(process, output):
    """Once what it writes has stopped growing for half a second: seconds
    from then back to the last growth are not the burst's."""
    last_size, last_change = -1, time.monotonic()
    while time.monotonic() - last_change < 0.5:
        size = os.path.getsize(output)
        if size != last_size:
            last_size, last_change = size, time.monotonic()
        time.sleep(0.02)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    process.stderr.close()
    return last_change


def burst_once(receiver, sender, burst_input, folder, env=None):
    """(lost %, messages shown a second) of one burst."""
    output = os.path.join(folder, "shown")
    with open(output, "wb") as out:
        process, port = receiver.start(folder, out)
        with open(burst_input, "rb") as lines:
            began = time.monotonic()
            subprocess.run(sender + ["-P", str(port)], stdin=lines, env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ended = stop(process, output)
    shown = receiver.count(output)
    sent = int(os.path.basename(burst_input))
    return 100 * (sent - shown) / sent, shown / max(ended - began, 1e-6)


def write_burst(folder, lines):
    path = os.path.join(folder, str(lines))
    with open(path, "wb") as out:
        for _ in range(0, lines, 1000):
            out.write((LINE + b"\n") * min(1000, lines))
    return path


def cpu_seconds_before(pid):
    """The CPU time a process has had so far, to the nanosecond."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
            total += int(stat.read().split()[0])
    return total / 1e9


def drained_once(command, count, env=None, wall=False):
    """µs a message for a receiver that takes `count` datagrams queued
    before it runs: its CPU time, or with `wall` the time to its end."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    port = read_port(process)
    time.sleep(0.1 if not wall else 0.5)  # into its wait
    os.kill(process.pid, signal.SIGSTOP)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        for _ in range(count):
            sender.sendto(LINE, ("127.0.0.1", port))
    before = cpu_seconds_before(process.pid)
    began = time.monotonic()
    os.kill(process.pid, signal.SIGCONT)
    _, status, usage = os.wait4(process.pid, 0)
    took = time.monotonic() - began
    process.returncode = status
    process.stderr.close()
    if wall:
        return took / count * 1e6
    return (usage.ru_utime + usage.ru_stime - before) / count * 1e6


def listen_overflows():
    """The kernel's count of connections dropped from full listen queues."""
    try:
        shown = subprocess.run(["nstat", "-az", "TcpExtListenOverflows"], capture_output=True,
                               text=True).stdout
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
        one.wait(timeout=600)
    _, status, usage = os.wait4(process.pid, 0)
    took = time.monotonic() - began
    process.returncode = status
    process.stderr.close()
    after = listen_overflows()
    dropped = after - overflows if overflows is not None and after is not None else None
    return took, (usage.ru_utime + usage.ru_stime) / CONNECTIONS * 1e6, dropped


def in_turns(items, round_number):
    turn = round_number % len(items)
    return items[turn:] + items[:turn]


def native_sections(options, floor, folder, report):
    quipcatch = os.path.abspath(options.quipcatch)
    quipcast = os.path.abspath(options.quipcast)
    found = receivers(quipcatch, floor)
    missing = [name for name in ("socat", "rsyslog imudp")
               if name not in [r.name for r in found]]
    inputs = {lines: write_burst(folder, lines) for lines in BURSTS}

    losses, rates = {}, {}
    for round_number in range(options.rounds):
        for lines in BURSTS:
            for receiver in in_turns(found, round_number):
                lost, rate = burst_once(receiver, [quipcast], inputs[lines], folder)
                losses.setdefault((lines, receiver.name), []).append(lost)
                rates.setdefault((lines, receiver.name), []).append(rate)
    report.add("## Bursts from one quipcast relay, UDP: lost %, messages shown a second", "",
               "Lines of 40 bytes; " + (f"not installed here: {', '.join(missing)}; "
                                        if missing else "") + "medians [range].", "")
    names = [r.name for r in found]
    rows = []
    for lines in BURSTS:
        rows.append([f"{lines:,}"] + [
            f"{spread(losses[(lines, n)])} % · {statistics.median(rates[(lines, n)]):,.0f}/s"
            for n in names])
    report.table(["burst"] + names, rows)

    drained = {}
    commands = {"quipcatch": [quipcatch, "-p", "0", "--count", str(DRAINED)],
                "quipcatch --json": [quipcatch, "-p", "0", "--json", "--count", str(DRAINED)],
                "floor": [floor, "udp", "0", str(DRAINED)]}
    for round_number in range(options.rounds):
        for name in in_turns(list(commands), round_number):
            drained.setdefault(name, []).append(drained_once(commands[name], DRAINED))
    ratio = {name: [a / b for a, b in zip(drained[name], drained["floor"])]
             for name in commands}
    report.add("## Drained alone: CPU µs a message", "",
               f"{DRAINED:,} datagrams of 40 bytes queued before the receiver runs, its output "
               "to /dev/null.", "")
    report.table(["receiver", "µs a message", "over the floor"],
                 [[name, spread(drained[name]), spread(ratio[name])] for name in commands])

    connections = {}
    for round_number in range(options.rounds):
        for clients in (1, CLIENTS):
            for name, command in in_turns([
                    ("quipcatch", [quipcatch, "-p", "0", "--count", str(CONNECTIONS)]),
                    ("floor", [floor, "tcp", "0", str(CONNECTIONS)])], round_number):
                connections.setdefault((clients, name), []).append(
                    connections_once(command, floor, clients))
    report.add(f"## {CONNECTIONS:,} short TCP connections", "",
               "Wall time from the first connect to the receiver's end, the receiver's CPU per "
               "connection, and listen queue overflows (nstat TcpExtListenOverflows, the whole "
               "machine's).", "")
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

    report.add("## Targets", "")
    worst = statistics.median(ratio["quipcatch"])
    report.add(f"- drained alone: {worst:.2f}x the floor (≤ {TARGET_DRAINED}): "
               + report.check(worst <= TARGET_DRAINED, "drained alone"))
    lossless = all(max(losses[(lines, "quipcatch")]) == 0 for lines in BURSTS)
    report.add("- no loss in any round of any burst: " + report.check(lossless, "bursts"))
    runs = connections[(CLIENTS, "quipcatch")]
    dropped = [r[2] for r in runs if r[2] is not None]
    report.add(f"- {CLIENTS} clients at once, listen overflows: "
               + (str(max(dropped)) if dropped else "not measured (no nstat)") + ": "
               + report.check(bool(dropped) and max(dropped) == 0, "listen overflows"))
    cpu = statistics.median(r[1] for r in runs) / statistics.median(
        r[1] for r in connections[(CLIENTS, "floor")])
    report.add(f"- CPU per connection, {CLIENTS} clients: {cpu:.2f}x the floor "
               f"(≤ {TARGET_CONNECTION_CPU}): " + report.check(cpu <= TARGET_CONNECTION_CPU,
                                                               "connection CPU"))
    report.add("")


def wine_section(options, floor, folder, report):
    exe = os.path.abspath(options.exe)
    wine = options.wine or build_setting(os.path.dirname(exe), "WINE_PROGRAM") or "wine"
    floor_exe = os.path.join(folder, "floor-receiver.exe")
    env = start_wine(exe, wine, options.mingw, "floor-receiver-win32.c", floor_exe)
    try:
        drained, losses, connections = {}, [], {}
        commands = {"quipcatch.exe": [wine, exe, "-p", "0", "--count", str(WINE_DRAINED)],
                    "floor-receiver.exe": [wine, floor_exe, "udp", "0", str(WINE_DRAINED)]}
        connecting = {"quipcatch.exe": [wine, exe, "-p", "0", "--count", str(CONNECTIONS)],
                      "floor-receiver.exe": [wine, floor_exe, "tcp", "0", str(CONNECTIONS)]}
        burst_input = write_burst(folder, WINE_BURST)
        catch = Receiver("quipcatch.exe", lambda folder, out: named(subprocess.Popen(
            [wine, exe, "-p", "0"], stdin=subprocess.DEVNULL, stdout=out,
            stderr=subprocess.PIPE, env=env)))
        for round_number in range(options.rounds):
            for name in in_turns(list(commands), round_number):
                drained.setdefault(name, []).append(
                    drained_once(commands[name], WINE_DRAINED, env, wall=True))
                connections.setdefault(name, []).append(
                    connections_once(connecting[name], floor, 1, env))
            losses.append(burst_once(catch, [wine, os.path.abspath(options.quipcast_exe)],
                                     burst_input, folder, env)[0])
        ratio = [a / b for a, b in zip(drained["quipcatch.exe"], drained["floor-receiver.exe"])]
        report.add("## quipcatch.exe under Wine", "",
                   f"{wine}, one warm wineserver; µs a message is wall time (the program's and "
                   "wineserver's), drained alone from a filled socket.", "")
        report.table(
            ["receiver", "drained alone, µs a message", f"{CONNECTIONS:,} connections, 1 client"],
            [[name, spread(drained[name]), spread([c[0] for c in connections[name]]) + " s"]
             for name in commands])
        report.add(f"- drained alone: {statistics.median(ratio):.2f}x floor-receiver.exe "
                   f"(≤ {TARGET_DRAINED}): "
                   + report.check(statistics.median(ratio) <= TARGET_DRAINED, "Wine drained"))
        seconds = statistics.median(c[0] for c in connections["quipcatch.exe"])
        report.add(f"- {CONNECTIONS:,} connections from one client: {seconds:.2f} s "
                   f"(< {TARGET_WINE_CONNECTIONS} s): "
                   + report.check(seconds < TARGET_WINE_CONNECTIONS, "Wine connections"))
        report.add(f"- a burst of {WINE_BURST:,} lines from quipcast.exe: {spread(losses)} % lost "
                   "(aim: none)", "")
    finally:
        subprocess.run(["wineserver", "-k"], env=env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quipcatch")
    parser.add_argument("--quipcast", required=True, help="the relay that sends the bursts")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--exe", help="also run this quipcatch.exe under Wine")
    parser.add_argument("--quipcast-exe", help="the quipcast.exe that sends its burst")
    parser.add_argument("--wine", help="the Wine loader (default: the one the .exe's build uses)")
    parser.add_argument("--mingw", default="x86_64-w64-mingw32-gcc-posix",
                        help="the MinGW C compiler for the floor receiver .exe")
    options = parser.parse_args()
    if options.exe and not options.quipcast_exe:
        parser.error("--exe needs --quipcast-exe")

    report = Report()
    report.add("# quipcatch and its peers", "",
               f"{options.rounds} rounds, medians [range]; {os.uname().machine}, "
               f"{os.cpu_count()} CPUs, {time.strftime('%Y-%m-%d')}.", "")
    with tempfile.TemporaryDirectory(prefix="quipcatch-bench-") as folder:
        floor = os.path.join(folder, "floor-receiver")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor-receiver.c")],
                       check=True)
        native_sections(options, floor, folder, report)
        if options.exe:
            wine_section(options, floor, folder, report)
    print("\n".join(report.lines))
    return 1 if report.misses else 0


if __name__ == "__main__":
    sys.exit(main())
