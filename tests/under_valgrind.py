"""Runs the programs under test in valgrind's memcheck. Its reports go to log
files, not to standard error, whose bytes the tests compare (and which some
cases close); an error still shows as exit status 99."""

import atexit
import os
import sys
import tempfile


def wrap(command, valgrind):
    logs = tempfile.mkdtemp(prefix="quipcast-valgrind-")
    atexit.register(_report, logs)
    return [valgrind, "-q", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite", f"--log-file={logs}/%p.log"] + command


def _report(logs):
    for name in sorted(os.listdir(logs)):
        path = os.path.join(logs, name)
        with open(path) as log:
            text = log.read()
        if text:
            sys.stderr.write(f"valgrind, {name}:\n{text}\n")
        os.remove(path)
    os.rmdir(logs)
