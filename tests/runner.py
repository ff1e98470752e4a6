"""unittest's main for the test scripts, but a selection that runs no test
(-k with a pattern no test name holds: subTests cannot be selected) fails
instead of passing."""

import sys
import unittest


def run_tests(argv):
    """Runs the tests of __main__ with unittest's command line `argv`, and
    exits: 0 where every test passed and at least one ran, else 1."""
    program = unittest.main(argv=argv, verbosity=2, exit=False)
    if program.result.testsRun == 0:
        print("no test matches the selection: -k takes a part of a test's name, "
              "and subTests cannot be selected", file=sys.stderr)
        sys.exit(1)
    sys.exit(0 if program.result.wasSuccessful() else 1)
