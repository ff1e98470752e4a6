"""What the benchmarks share: the report, printed a section at a time as it
is done; figures as median [range]; a network of the benchmark's own; the
waits, each with a time-out; the Wine session of a benchmark.

A benchmark measures and reports: it exits with 0 once it has run, whatever
it measured, and names each target met or missed beside its figure. Only a
benchmark that cannot run (a tool that crashes, a wait that times out)
fails.
"""

import ctypes
import os
import select
import statistics
import subprocess
import sys
import time

WAIT_LIMIT = 120  # seconds: no wait of a benchmark is longer
CLONE_NEWNET = 0x40000000  # <sched.h>


class Report:
    """A Markdown report, printed as it is written, so that a section is
    read as soon as it is done; the targets' checks are kept for the end."""

    def __init__(self, path=None):
        self.missed = []
        self.file = open(path, "w") if path else None  # a copy of what is printed

    def add(self, *lines):
        for line in lines:
            print(line, flush=True)
            if self.file:
                print(line, file=self.file, flush=True)

    def table(self, header, rows):
        self.add("| " + " | ".join(header) + " |", "|" + "---|" * len(header))
        self.add(*("| " + " | ".join(row) + " |" for row in rows))
        self.add("")

    def check(self, met, text):
        if not met:
            self.missed.append(text)
        return "met" if met else "**missed**"

    def summary(self):
        self.add("## Summary", "",
                 "Targets missed: " + ", ".join(self.missed) if self.missed
                 else "Every target was met.", "")


def spread(values, digits=2):
    return (f"{statistics.median(values):.{digits}f} "
            f"[{min(values):.{digits}f}–{max(values):.{digits}f}]")


def ratio(a, b):
    """a over b, where b may come out 0 on a loaded machine."""
    return a / b if b > 0 else float("inf")


def enter_own_network():
    """Puts the benchmark, and every program it starts, in a network
    namespace of its own where the system lets it make one (as root): no
    other program's traffic reaches its sockets, and the kernel's counters
    (listen queue overflows) count its own traffic alone. True if it did."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        return False
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=WAIT_LIMIT)
    return True


def read_line(stream, seconds=WAIT_LIMIT):
    """The next line of a process's stream, or b"" where none comes in time."""
    waiting = select.poll()
    waiting.register(stream, select.POLLIN)
    return stream.readline() if waiting.poll(seconds * 1000) else b""


def wait_with_usage(process, seconds=WAIT_LIMIT):
    """Waits for a process started with Popen to end, killing it after the
    time-out: its resource usage. The wait ends as the process does (a
    pidfd), so that a wall time taken around it is the process's own."""
    descriptor = os.pidfd_open(process.pid)
    try:
        ended = select.select([descriptor], [], [], seconds)[0]
    finally:
        os.close(descriptor)
    if not ended:
        process.kill()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if not ended:
        raise RuntimeError(f"{process.args[0]} did not end within {seconds} s")
    return usage


def build_setting(build_folder, name):
    """A value from the CMake cache of a build, or None."""
    try:
        with open(os.path.join(build_folder, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    return None


WINE_START_LIMIT = 0.5  # seconds: a program's start under the warm wineserver, at most


def add_wine_options(parser, exe_help, floor_help):
    """The options of a benchmark's Wine section: the .exe to run, the Wine
    loader and the MinGW that builds its floor .exe."""
    parser.add_argument("--exe", help=exe_help)
    parser.add_argument("--wine", help="the Wine loader (default: the one the .exe's build uses)")
    parser.add_argument("--mingw", default="x86_64-w64-mingw32-gcc-posix",
                        help=f"the MinGW C compiler for {floor_help}")


def wine_loader(options):
    """The Wine loader asked for, or the one the .exe's build uses (its
    WINE_PROGRAM), or wine."""
    return options.wine or build_setting(os.path.dirname(os.path.abspath(options.exe)),
                                         "WINE_PROGRAM") or "wine"


def start_wine(wine, mingw, floor_source, floor_exe, folder):
    """A Wine benchmark's start: its floor .exe built from `floor_source`
    with the MinGW the programs were built with, and a Wine prefix of the
    benchmark's own in `folder`, with one wineserver kept warm for every run
    and started here, so that its programs' sockets are in the benchmark's
    network. Returns the environment to run the programs in, and the
    seconds a program's start then takes (the floor .exe asked nothing,
    which ends at once: median of ten); stop_wine() ends the session."""
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, WINEPREFIX=os.path.join(folder, "wineprefix"), WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    subprocess.run([mingw, "-O2", "-static", "-o", floor_exe, os.path.join(here, floor_source),
                    "-lws2_32"], check=True, timeout=WAIT_LIMIT)
    # The wineserver starts only in a prefix's folder that exists; without
    # one kept up, each program starts a wineserver of its own and waits
    # for it to end (seconds a run).
    os.makedirs(env["WINEPREFIX"])
    subprocess.run(["wineserver", "-p"], env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT_LIMIT)
    # The prefix is made, and Wine's services start, with its first program,
    # which keeps its streams: let that be one whose streams nobody waits on.
    subprocess.run([wine, "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10 * WAIT_LIMIT)
    return env, wine_start_seconds(wine, floor_exe, env)


def wine_start_seconds(wine, exe, env, runs=10):
    """How long a start of `exe` with no arguments takes under the warm
    wineserver, to its end: median of `runs`."""
    took = []
    for _ in range(runs):
        began = time.perf_counter()
        subprocess.run([wine, exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=WAIT_LIMIT)
        took.append(time.perf_counter() - began)
    return statistics.median(took)


def report_wine_start(report, seconds):
    """The check that every Wine run of the section shares the warm
    wineserver: a start well under a second."""
    report.add(f"- a program's start under the warm wineserver: {seconds * 1000:.0f} ms "
               f"(< {WINE_START_LIMIT * 1000:.0f} ms): "
               + report.check(seconds < WINE_START_LIMIT, "Wine start"), "")


def stop_wine(env):
    subprocess.run(["wineserver", "-k"], env=env, timeout=WAIT_LIMIT)


def say(text):
    """A line on standard error: what the benchmark is doing, for whoever
    watches a long run."""
    print(text, file=sys.stderr, flush=True)
