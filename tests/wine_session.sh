#!/usr/bin/env bash
# Keeps one X display and one wineserver up for a test run, in the build's
# own Wine prefix.
#   wine_session.sh start|stop
# WINEPREFIX and WINEDEBUG come from the test's environment. The display's
# name is left in $WINEPREFIX.display for the tests that show windows.
set -euo pipefail
: "${WINEPREFIX:?}"
display_file="$WINEPREFIX.display"
xvfb_pid_file="$WINEPREFIX.xvfb-pid"

start_display() {
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$display_file" </dev/null >/dev/null 2>&1 &
  echo $! >"$xvfb_pid_file"
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
  echo ":$(cat "$display_file")" >"$display_file"
}

case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    start_display
    # The first Wine process must see the display, or no window ever works
    # for this wineserver. Its services, started here, hold no test's pipes.
    export DISPLAY="$(cat "$display_file")"
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot -i </dev/null >/dev/null 2>&1
    # Without a window manager, Wine waits for each closed managed window.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k || true
    if [ -s "$xvfb_pid_file" ]; then
      kill "$(cat "$xvfb_pid_file")" 2>/dev/null || true
      rm -f "$xvfb_pid_file" "$display_file"
    fi
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
