"""unittest's main for the test scripts, but a selection that runs no test
(-k with a pattern no test name holds: subTests cannot be selected) fails
instead of passing; and --part I/N runs only the I-th of N parts of the
suite, so that ctest can run the parts side by side. A part is made of
whole classes (every N-th of them by name, from the I-th), so that the
cases of one class, which may share the display or a port, never run at
once."""

import faulthandler
import os
import sys
import unittest

from listener import enter_private_network


def each_test(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from each_test(test)
        else:
            yield test


def part_of(suite, number, count):
    """The tests of `suite` whose class is in part `number` of `count`."""
    tests = list(each_test(suite))
    classes = sorted({type(test).__name__ for test in tests})
    chosen = set(classes[number - 1::count])
    return unittest.TestSuite(test for test in tests if type(test).__name__ in chosen)


class Program(unittest.TestProgram):
    def __init__(self, argv, part):
        self.part = part
        super().__init__(argv=argv, verbosity=2, exit=False)

    def runTests(self):
        if self.part:
            self.test = part_of(self.test, *self.part)
        super().runTests()


def run_tests(argv):
    """Runs the tests of __main__ with unittest's command line `argv` (and
    --part I/N), and exits: 0 where every test passed and at least one ran,
    else 1. The tests run in a network of their own where one can be had
    (listener.py). A run that is still going a little before the seconds
    QUIPCAST_TEST_SECONDS gives it (ctest's limit, set by the presets)
    prints where each of its threads is, so that a test that hangs says
    where: ctest shows what a test it ended wrote, but a Python test it
    ends says nothing of its own."""
    limit = os.environ.get("QUIPCAST_TEST_SECONDS")
    if limit:
        faulthandler.dump_traceback_later(max(float(limit) - 20, 1))
    enter_private_network()
    argv, part = list(argv), None
    if "--part" in argv:
        at = argv.index("--part")
        number, count = (int(n) for n in argv[at + 1].split("/"))
        part = (number, count)
        del argv[at:at + 2]
    program = Program(argv, part)
    if program.result.testsRun == 0:
        print("no test matches the selection: -k takes a part of a test's name, "
              "and subTests cannot be selected", file=sys.stderr)
        sys.exit(1)
    sys.exit(0 if program.result.wasSuccessful() else 1)
