#!/usr/bin/env python3
"""A test whose needs this machine cannot meet: says why and is skipped
(ctest's SKIP_RETURN_CODE, 77), but fails under CI=true, where everything
must run.

usage: missing_test.py REASON...
"""

import os
import sys

print("skipped:", " ".join(sys.argv[1:]))
sys.exit(1 if os.environ.get("CI") == "true" else 77)
