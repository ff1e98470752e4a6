#!/usr/bin/env bash
# Keeps one wineserver up for a test run, in the build's own Wine prefix.
#   wine_session.sh start|stop
# WINEPREFIX and WINEDEBUG come from the test's environment.
set -euo pipefail
: "${WINEPREFIX:?}"

case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    # Wine's own services start with the first program; started here, they
    # hold no test's output pipes open.
    wine wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
