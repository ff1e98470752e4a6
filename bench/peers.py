#!/usr/bin/env python3
"""quipcast against its peers, all in one run: relay speed, start-up, peak
memory and system calls a message, printed as a Markdown report a section
at a time.

usage: peers.py QUIPCAST [--rounds N] [--exe QUIPCAST_EXE [--wine WINE] [--mingw CC]]

It builds its own floor program and counting receiver (floor.c and
counter.c beside this file) with cc. The floor holds every message in
memory before it starts and sends each with one send(); a relay's time is
its whole process's time over the floor's send loop alone, in the same
round. The receiver listens on 127.0.0.1 with a receive buffer large
enough to drop nothing, and checks what came: the count and the bytes
(loss is reported, never hidden). The peers are run where installed:
util-linux logger relays line by line; OpenBSD nc sends chunks, not lines,
so it is measured for start-up and memory only. The tools take turns in
each round, in a different order each time. Start-up is timed by hyperfine
-N, with no shell between it and the program (whose start-up hyperfine
would otherwise take off, to figures of 0 ms on a loaded machine); nc then
reads an empty standard input and sends nothing. The relays' system calls
a message are strace -c's count, which does not depend on the machine's
load as a time does. With --exe, quipcast.exe runs
under Wine on smaller inputs too, as a ratio to the native program, for
information; and its start-up for one message, UDP and TCP, against a
floor .exe (floor-win32.c, built with the same MinGW), in paired runs
under one warm wineserver of a prefix of the benchmark's own. It runs in a
network namespace of its own where it can (as root), reports each target
as met or missed, and exits with 0 once it has run.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from common import (WAIT_LIMIT, Report, add_wine_options, enter_own_network,  # noqa: E402
                    ratio, read_line, report_wine_start, say, spread, start_wine, stop_wine,
                    wine_loader)

MiB = 1 << 20
TARGET_RELAY = 1 / 0.95      # a relay's time over the floor's, at most
TARGET_START_UP = 1.15       # one message, over the floor program's
TARGET_ONE_MESSAGE_RSS = 2.0  # MiB
TARGET_RSS_GROWTH = 0.5      # MiB, any input over one message
TARGET_WINE_START_UP = 1.05  # quipcast.exe's one message, over floor.exe's
WINE_START_UP_PAIRS = 100    # paired runs per transport and round
TARGET_CALLS = 1.01          # system calls a relayed message, at most: one send
CALLS_LINES = 100_000        # lines relayed under strace


class Tool:
    """A sender: how it relays standard input, and how it sends one text."""

    def __init__(self, name, relay, one_text, relays_lines=True, reads_text=False):
        self.name = name
        self.relay = relay          # (transport, port) -> command, or None
        self.one_text = one_text    # port -> command that sends "hello"
        self.relays_lines = relays_lines
        self.reads_text = reads_text  # one_text reads the text from standard input


def quipcast_tool(name, command):
    return Tool(name,
                lambda transport, port: command + (["-T"] if transport == "tcp" else [])
                + ["-P", str(port)],
                lambda port: command + ["-P", str(port), "hello"])


def tools(quipcast, floor):
    found = [
        Tool("floor", lambda transport, port: [floor, transport, str(port)],
             lambda port: [floor, "udp", str(port), "hello"]),
        quipcast_tool("quipcast", [quipcast]),
    ]
    if shutil.which("logger"):
        found.append(Tool(
            "logger",
            lambda transport, port: ["logger", "-n", "127.0.0.1", "-P", str(port),
                                     "-T" if transport == "tcp" else "-d", "--size", "65536"],
            lambda port: ["logger", "-n", "127.0.0.1", "-P", str(port), "-d", "hello"]))
    if shutil.which("nc"):
        found.append(Tool("nc", None, lambda port: ["nc", "-u", "-q0", "127.0.0.1", str(port)],
                          relays_lines=False, reads_text=True))
    return found


class Work:
    def __init__(self, name, transport, line_length, lines, memory_only=False, target=True):
        self.name = name
        self.target = target and not memory_only  # the relay's speed is held to the floor's
        self.transport = transport
        self.line_length = line_length
        self.lines = lines
        self.memory_only = memory_only
        self.path = None

    def write_input(self, folder):
        self.path = os.path.join(folder, f"{self.line_length}x{self.lines}")
        if not os.path.exists(self.path):
            line = (b"q" * (self.line_length - 1) + b"." + b"\n")
            with open(self.path, "wb") as out:
                for _ in range(0, self.lines, 1000):
                    out.write(line * min(1000, self.lines))
        return self.path

    def expected(self):
        return self.lines, self.lines * self.line_length


WORK = [
    Work("1,000,000 lines of 40 B, UDP", "udp", 40, 1_000_000),
    Work("1,000,000 lines of 40 B, TCP", "tcp", 40, 1_000_000),
    Work("100,000 lines of 1,000 B, UDP", "udp", 1000, 100_000),
    Work("100,000 lines of 1,000 B, TCP", "tcp", 1000, 100_000),
    Work("one line of 50 MiB, TCP", "tcp", 50 * MiB, 1, target=False),
    Work("10,000,000 lines of 40 B, UDP", "udp", 40, 10_000_000, memory_only=True),
]
WINE_WORK = [
    Work("100,000 lines of 40 B, UDP", "udp", 40, 100_000),
    Work("100,000 lines of 40 B, TCP", "tcp", 40, 100_000),
]


def build(folder):
    built = {}
    for name in ("floor", "counter"):
        built[name] = os.path.join(folder, name)
        subprocess.run(["cc", "-O2", "-o", built[name], os.path.join(HERE, name + ".c")],
                       check=True, timeout=WAIT_LIMIT)
    return built


def on_cpu(cpu):
    """Keeps a process to one CPU where there are enough of them, so that the
    sender and the receiver do not take each other's turns."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 3:
        return None
    return lambda: os.sched_setaffinity(0, {cpus[cpu]})


def relay_once(tool, work, counter, folder, env=None):
    """One relay run: seconds (the floor's own loop, or the whole process),
    peak RSS in MiB, and what arrived as against what was sent."""
    receiver = subprocess.Popen([counter, work.transport], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True, preexec_fn=on_cpu(1))
    port = int(read_line(receiver.stdout))
    report = os.path.join(folder, "time-report")
    with open(work.path, "rb") as stdin:
        start = time.perf_counter()
        run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report]
                             + tool.relay(work.transport, port),
                             stdin=stdin, capture_output=True, env=env, preexec_fn=on_cpu(2),
                             timeout=10 * WAIT_LIMIT)
        seconds = time.perf_counter() - start
    receiver.stdin.close()
    messages, received, feeds = map(int, read_line(receiver.stdout).split())
    receiver.wait(timeout=WAIT_LIMIT)
    with open(report) as peak:
        rss = int(peak.read().split()[-1]) / 1024
    if tool.name == "floor":
        seconds = float(run.stdout)
    return seconds, rss, arrival_fault(tool, work, messages, received, feeds, run.returncode)


def arrival_fault(tool, work, messages, received, feeds, status):
    """What is wrong with what arrived, or None."""
    lines, data = work.expected()
    if status != 0:
        return f"exit {status}"
    if tool.name == "logger":  # a header in front of each message; over TCP a line feed after it
        got = feeds if work.transport == "tcp" else messages
        return None if got == lines else f"{lines - got} of {lines} lost"
    if work.transport == "udp" and messages != lines:
        return f"{lines - messages} of {lines} datagrams lost"
    if received != data:
        return f"{data - received} of {data} bytes lost"
    return None


def start_up(tools_in_order, port, rounds_runs, folder):
    """Median seconds of one run sending one short text, per tool, timed by
    hyperfine -N: no shell is started, nor its start-up taken off."""
    export = os.path.join(folder, "hyperfine.json")
    commands = [" ".join(tool.one_text(port)) for tool in tools_in_order]
    subprocess.run(["hyperfine", "-N", "--warmup", "30", "--runs", str(rounds_runs),
                    "--style", "none", "--export-json", export, *commands], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10 * WAIT_LIMIT)
    with open(export) as results:
        found = json.load(results)["results"]
    return {tool.name: result["median"] for tool, result in zip(tools_in_order, found)}


def one_message_rss(tool, port, text, folder):
    report = os.path.join(folder, "time-report")
    peaks = []
    for _ in range(5):
        with open(text if tool.reads_text else os.devnull, "rb") as stdin:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + tool.one_text(port),
                           stdin=stdin, check=True, timeout=WAIT_LIMIT)
        with open(report) as peak:
            peaks.append(int(peak.read().split()[-1]) / 1024)
    return statistics.median(peaks)


def system_calls(quipcast, transport, lines_file, folder):
    """strace -c's count of the system calls of one relay of CALLS_LINES
    lines, to a loopback socket of ours: (all of them, the sends)."""
    counted = os.path.join(folder, "strace-counts")
    if transport == "udp":
        sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sink.bind(("127.0.0.1", 0))
        port = sink.getsockname()[1]
    else:
        sink = TcpSink()
        port = sink.port
    try:
        with open(lines_file, "rb") as lines:
            subprocess.run(["strace", "-c", "-f", "-o", counted, quipcast]
                           + (["-T"] if transport == "tcp" else []) + ["-P", str(port)],
                           stdin=lines, check=True, stdout=subprocess.DEVNULL,
                           timeout=10 * WAIT_LIMIT)
    finally:
        sink.close()
    calls, sends = 0, 0
    with open(counted) as table:
        for row in table:
            fields = row.split()
            if len(fields) >= 5 and fields[-1] == "total":
                calls = int(fields[3])
            elif len(fields) >= 5 and fields[-1] in ("send", "sendto", "sendmsg", "write"):
                sends += int(fields[3])
    return calls, sends


def relay_section(options, senders, built, folder, report):
    """Relays: every tool that relays lines, on every input, in turns."""
    relaying = [t for t in senders if t.relays_lines]
    seconds = {}   # (work, tool) -> [seconds per round]
    ratios = {}    # (work, tool) -> [time over the floor's, per round]
    rss = {}       # (work, tool) -> [MiB]
    faults = {}
    for round_number in range(options.rounds):
        say(f"relays: round {round_number + 1}")
        turn = round_number % len(relaying)
        order = relaying[turn:] + relaying[:turn]
        for work in WORK:
            if work.memory_only:
                continue
            for tool in order:
                if tool.name == "logger" and work.line_length > 65536:
                    continue  # one message's most is 64 KiB: not a peer here
                took, peak, fault = relay_once(tool, work, built["counter"], folder)
                seconds.setdefault((work.name, tool.name), []).append(took)
                rss.setdefault((work.name, tool.name), []).append(peak)
                if fault:
                    faults[(work.name, tool.name)] = fault
            floor = seconds[(work.name, "floor")][-1]
            for tool in order:
                if (work.name, tool.name) in seconds and tool.name != "floor":
                    ratios.setdefault((work.name, tool.name), []).append(
                        ratio(seconds[(work.name, tool.name)][-1], floor))
    quipcast = next(t for t in senders if t.name == "quipcast")
    for work in WORK:
        if work.memory_only:
            _, peak, fault = relay_once(quipcast, work, built["counter"], folder)
            rss[(work.name, "quipcast")] = [peak]
            if fault:
                faults[(work.name, "quipcast")] = fault

    peer_names = [t.name for t in relaying if t.name != "floor"]
    report.add("## Relay: time over the floor's send loop", "")
    rows = []
    for work in WORK:
        if work.memory_only:
            continue
        row = [work.name]
        for name in peer_names:
            key = (work.name, name)
            cell = spread(ratios[key]) if key in ratios else "(not a peer)"
            if key in faults:
                cell += f" ({faults[key]})"
            row.append(cell)
        row.append(f"{statistics.median(seconds[(work.name, 'floor')]):.3f} s"
                   + (f" ({faults[(work.name, 'floor')]})" if (work.name, 'floor') in faults
                      else ""))
        rows.append(row)
    report.table(["work"] + peer_names + ["floor's send loop"], rows)
    report.add("## Peak RSS of the relays, MiB", "")
    rows = []
    for work in WORK:
        rows.append([work.name] + [
            f"{statistics.median(rss[(work.name, t.name)]):.2f}"
            if (work.name, t.name) in rss else "" for t in relaying])
    report.table(["work"] + [t.name for t in relaying], rows)
    return ratios, rss, faults


def start_up_section(options, senders, text, folder, report):
    """Start-up: one short datagram to a socket that is never read."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sink:
        sink.bind(("127.0.0.1", 0))
        port = sink.getsockname()[1]
        start_ups = []
        for round_number in range(options.rounds):
            say(f"start-up: round {round_number + 1}")
            turn = round_number % len(senders)
            order = senders[turn:] + senders[:turn]
            start_ups.append(start_up(order, port, 300, folder))
        one_rss = {t.name: one_message_rss(t, port, text, folder) for t in senders}
    report.add("## Start-up: one short message over UDP (hyperfine -N)", "",
               "nc, whose text would come from standard input, sends nothing here.", "")
    rows = []
    for tool in senders:
        over = [ratio(r[tool.name], r["floor"]) for r in start_ups]
        milliseconds = statistics.median([r[tool.name] for r in start_ups]) * 1000
        rows.append([tool.name, f"{milliseconds:.3f}", spread(over),
                     f"{one_rss[tool.name]:.2f}"])
    report.table(["sender", "ms", "over the floor", "peak RSS, MiB"], rows)
    return start_ups, one_rss


def system_calls_section(options, folder, report):
    lines_file = os.path.join(folder, "calls-input")
    with open(lines_file, "wb") as out:
        out.write((b"q" * 39 + b".\n") * CALLS_LINES)
    counts = {transport: system_calls(os.path.abspath(options.quipcast), transport, lines_file,
                                      folder) for transport in ("udp", "tcp")}
    report.add("## System calls of a relay, a message (strace -c)", "",
               f"{CALLS_LINES:,} lines of 40 bytes; every call of the run, start-up and reads "
               "of the input included.", "")
    report.table(["transport", "calls a message", "sends a message"],
                 [[transport.upper(), f"{calls / CALLS_LINES:.4f}", f"{sends / CALLS_LINES:.4f}"]
                  for transport, (calls, sends) in counts.items()])
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quipcast")
    parser.add_argument("--rounds", type=int, default=5)
    add_wine_options(parser, "also run this quipcast.exe under Wine", "the floor .exe")
    options = parser.parse_args()
    if options.exe:
        options.wine = wine_loader(options)
    own_network = enter_own_network()

    report = Report()
    report.add("# quipcast and its peers", "",
               f"{options.rounds} rounds, medians [range]; {os.uname().machine}, "
               f"{os.cpu_count()} CPUs, {time.strftime('%Y-%m-%d')}; "
               + ("in a network namespace of its own." if own_network
                  else "in the machine's network (no namespace of its own could be made)."), "")
    with tempfile.TemporaryDirectory(prefix="quipcast-bench-") as folder:
        built = build(folder)
        senders = tools(os.path.abspath(options.quipcast), built["floor"])
        text = os.path.join(folder, "one-text")
        with open(text, "w") as out:
            out.write("hello")
        for work in WORK + (WINE_WORK if options.exe else []):
            work.write_input(folder)

        ratios, rss, faults = relay_section(options, senders, built, folder, report)
        start_ups, one_rss = start_up_section(options, senders, text, folder, report)
        calls = system_calls_section(options, folder, report) if shutil.which("strace") else None

        report.add("## Targets", "")
        for work in WORK:
            if work.target:
                worst = statistics.median(ratios[(work.name, "quipcast")])
                report.add(f"- {work.name}: relay at {1 / worst:.3f} of the floor (≥ 0.95): "
                           + report.check(worst <= TARGET_RELAY and
                                          (work.name, "quipcast") not in faults,
                                          f"relay {work.name}"))
        median_ratio = statistics.median([ratio(r["quipcast"], r["floor"]) for r in start_ups])
        report.add(f"- start-up: {median_ratio:.2f}x the floor program (≤ {TARGET_START_UP}): "
                   + report.check(median_ratio <= TARGET_START_UP, "start-up"))
        if "nc" in one_rss:
            ahead = statistics.median([r["quipcast"] - r["nc"] for r in start_ups]) < 0
            report.add("- start-up ahead of nc (which sends nothing here): "
                       + report.check(ahead, "start-up against nc"))
        one = one_rss["quipcast"]
        report.add(f"- peak RSS for one message: {one:.2f} MiB (≤ {TARGET_ONE_MESSAGE_RSS}): "
                   + report.check(one <= TARGET_ONE_MESSAGE_RSS, "one-message RSS"))
        growth = max(statistics.median(v) for (w, t), v in rss.items() if t == "quipcast") - one
        report.add(f"- largest relay peak over it: {growth:+.2f} MiB (≤ {TARGET_RSS_GROWTH}): "
                   + report.check(growth <= TARGET_RSS_GROWTH, "relay RSS"))
        if calls is None:
            report.add("- system calls a message: not counted (no strace)")
        for transport, (count, _) in (calls or {}).items():
            each = count / CALLS_LINES
            report.add(f"- {transport.upper()} relay: {each:.4f} system calls a message "
                       f"(≤ {TARGET_CALLS}): "
                       + report.check(each <= TARGET_CALLS, f"{transport} system calls"))
        report.add("")

        if options.exe:
            wine_section(options, quipcast_tool("quipcast", [os.path.abspath(options.quipcast)]),
                         built, folder, report)
    report.summary()
    return 0


class TcpSink:
    """A TCP listener on 127.0.0.1 that takes every connection and reads it
    to its end."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=64)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                while connection.recv(65536):
                    pass

    def close(self):
        self.listener.close()


def timed_run(command, env):
    """Seconds of one run; a run that fails ends the benchmark with what the
    program (or Wine) said."""
    start = time.perf_counter()
    run = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=WAIT_LIMIT)
    took = time.perf_counter() - start
    if run.returncode != 0:
        raise RuntimeError(f"{command} ended with {run.returncode}: {run.stderr[-2000:]!r}")
    return took


def wine_start_up(options, exe, floor_exe, env):
    """quipcast.exe's one message over floor.exe's, per transport: median
    [range] of the rounds' medians of paired runs, taking turns first."""
    rows = {}
    udp_sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp_sink.bind(("127.0.0.1", 0))
    tcp_sink = TcpSink()
    try:
        for transport, port in (("udp", udp_sink.getsockname()[1]), ("tcp", tcp_sink.port)):
            floor = [options.wine, floor_exe, transport, str(port), "hello"]
            program = [options.wine, exe] + (["-T"] if transport == "tcp" else []) \
                + ["-P", str(port), "hello"]
            # Warm-up, untimed: a prefix's first programs wait for its services.
            for command in (floor, program) * 5:
                subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=WAIT_LIMIT)
            round_ratios, times = [], {"floor": [], "quipcast": []}
            for _ in range(options.rounds):
                pairs = []
                for pair in range(WINE_START_UP_PAIRS):
                    first, second = (floor, program) if pair % 2 == 0 else (program, floor)
                    took = {id(first): timed_run(first, env), id(second): timed_run(second, env)}
                    times["floor"].append(took[id(floor)])
                    times["quipcast"].append(took[id(program)])
                    pairs.append(ratio(took[id(program)], took[id(floor)]))
                round_ratios.append(statistics.median(pairs))
            rows[transport] = (round_ratios, statistics.median(times["floor"]),
                               statistics.median(times["quipcast"]))
    finally:
        udp_sink.close()
        tcp_sink.close()
    return rows


def wine_section(options, native, built, folder, report):
    """quipcast.exe under Wine: its start-up against a floor .exe built with
    the same MinGW, and its relay as a ratio to the native program."""
    exe = os.path.abspath(options.exe)
    floor_exe = os.path.join(folder, "floor.exe")
    say("Wine: making a prefix of the benchmark's own")
    env, start_seconds = start_wine(options.wine, options.mingw, "floor-win32.c", floor_exe,
                                    folder)
    try:
        report.add("## quipcast.exe under Wine", "")
        report_wine_start(report, start_seconds)
        report.add("### Start-up for one message", "",
                   f"Paired runs under one warm wineserver ({WINE_START_UP_PAIRS} pairs a round, "
                   "turns taken), against floor.exe (floor-win32.c: Winsock, one socket, one "
                   f"send), {options.wine}:", "")
        rows = []
        for transport, (ratios, floor_s, exe_s) in wine_start_up(options, exe, floor_exe,
                                                                  env).items():
            met = report.check(statistics.median(ratios) <= TARGET_WINE_START_UP,
                               f"Wine start-up over {transport}")
            rows.append([transport.upper(), spread(ratios), f"{floor_s * 1000:.1f}",
                         f"{exe_s * 1000:.1f}", f"≤ {TARGET_WINE_START_UP}: {met}"])
        report.table(["transport", "over floor.exe", "floor.exe, ms", "quipcast.exe, ms",
                      "target"], rows)
        windows = quipcast_tool("quipcast.exe", [options.wine, exe])
        rows = []
        for work in WINE_WORK:
            ratios = []
            for _ in range(options.rounds):
                exe_seconds, _, fault = relay_once(windows, work, built["counter"], folder, env)
                native_seconds, _, _ = relay_once(native, work, built["counter"], folder)
                ratios.append(ratio(exe_seconds, native_seconds))
            rows.append([work.name, spread(ratios), fault or "all arrived"])
        report.add("### Relay, for information", "",
                   "Time over the native quipcast's on the same input (Wine's socket path is "
                   "not ours to tune):", "")
        report.table(["work", "quipcast.exe over quipcast", "arrival"], rows)
    finally:
        stop_wine(env)


if __name__ == "__main__":
    sys.exit(main())
