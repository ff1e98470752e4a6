#!/usr/bin/env bash
# Keeps one X display and one wineserver up for a test run, in the build's
# own Wine prefix.
#   wine_session.sh start [--own-network] | stop
# WINEPREFIX, WINEDEBUG and WINE, the loader the programs run under (the
# build's WINE_PROGRAM), come from the caller's environment.
# WINE_WINDOWS_VERSION, if set
# (win7, win10, ...), is the Windows version the prefix tells programs. The
# display's name is left in $WINEPREFIX.display for the tests that show
# windows. A prefix in which Wine no longer starts (one made by another
# Wine, or damaged) is made anew, once, with a line saying so; if Wine still
# does not start, its own words are shown and nothing is left running.
# With --own-network (ctest's start), where the system lets it (as root),
# the session runs in a network namespace of its own, kept at
# $WINEPREFIX.network: its display, its wineserver, which makes every
# Windows program's sockets, and the tests, which join it
# (tests/listener.py), so that no other program's traffic reaches them and
# every port is free.
set -euo pipefail
: "${WINEPREFIX:?}" "${WINE:?}"
display_file="$WINEPREFIX.display"
network_file="$WINEPREFIX.network"
xvfb_pid_file="$WINEPREFIX.xvfb-pid"
wine_log="$WINEPREFIX.start-log"
desktop_hold="$WINEPREFIX.desktop-hold"

say() { echo "wine_session: $*" >&2; }

start_display() {
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$display_file" </dev/null >/dev/null 2>&1 &
  echo $! >"$xvfb_pid_file"
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { say "Xvfb did not start"; return 1; }
  echo ":$(cat "$display_file")" >"$display_file"
}

stop_display() {
  if [ -s "$xvfb_pid_file" ]; then
    local pid
    pid=$(cat "$xvfb_pid_file")
    # Only the Xvfb this script started, never a process that took its pid;
    # gone before this returns.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] && kill "$pid" 2>/dev/null; then
      for _ in $(seq 50); do
        [ "$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null || echo Z)" = Z ] && break
        sleep 0.1
      done
    fi
  fi
  rm -f "$xvfb_pid_file" "$display_file"
}

# A network namespace kept at $network_file, its loopback up; false, with
# none left, where this system makes none for us.
make_network() {
  touch "$network_file"
  if ! unshare --net="$network_file" true 2>/dev/null ||
      ! nsenter --net="$network_file" ip link set lo up; then
    drop_network
    return 1
  fi
}

drop_network() {
  if mountpoint -q "$network_file" 2>/dev/null; then umount "$network_file"; fi
  rm -f "$network_file"
}

stop_all() {
  wineserver -k 2>/dev/null || true
  rm -f "$desktop_hold"
  drop_network
  stop_display
}

# Starts this prefix's wineserver and readies the prefix; fails, with what
# Wine said in $wine_log, where Wine cannot start a program in it.
boot_prefix() {
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >"$wine_log" 2>&1 || return 1
  "$WINE" wineboot -i </dev/null >>"$wine_log" 2>&1 || return 1
  "$WINE" cmd /c exit 0 </dev/null >>"$wine_log" 2>&1
}

start() {
  # Whatever an earlier run left up for this prefix is ended first: a
  # second wineserver is refused, and the old one knows no display.
  if wineserver -k 2>/dev/null; then
    say "ended the wineserver an earlier run left in $WINEPREFIX"
  fi
  drop_network
  stop_display
  if [ "${1:-}" = --own-network ]; then
    if make_network; then
      nsenter --net="$network_file" "$0" start-here || { drop_network; return 1; }
      return
    fi
    say "no network namespace to be had here: the tests share the machine's network"
  fi
  start_here
}

# Wine's desktop process, which the boot started, ends a little after the
# last program that used it, and the next program to show a window starts it
# anew with that program's standard error, which it keeps: a test reading
# that program's output to its end would wait for as long as any window
# test is left. A program of the session's own, waiting for the whole
# session on input that never comes, keeps the desktop up; the stop's
# wineserver -k ends it.
keep_desktop() {
  rm -f "$desktop_hold"
  mkfifo "$desktop_hold"
  "$WINE" cmd <>"$desktop_hold" >/dev/null 2>&1 &
}

# The display and the wineserver, in the network this runs in.
start_here() {
  trap 'stop_all' EXIT
  start_display
  # The first Wine process must see the display, or no window ever works
  # for this wineserver. Its services, started here, hold no test's pipes.
  export DISPLAY="$(cat "$display_file")"
  if ! boot_prefix; then
    say "Wine does not start in $WINEPREFIX: $(grep -v '^$' "$wine_log" | tail -n 3)"
    say "making the prefix anew"
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    if ! boot_prefix; then
      say "Wine does not start in a new prefix either; it said:"
      cat "$wine_log" >&2
      return 1
    fi
  fi
  # Without a window manager, Wine waits for each closed managed window.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    </dev/null >/dev/null 2>&1
  if [ -n "${WINE_WINDOWS_VERSION:-}" ]; then
    "$WINE" winecfg -v "$WINE_WINDOWS_VERSION" </dev/null >/dev/null 2>&1
  fi
  keep_desktop
  rm -f "$wine_log"
  trap - EXIT
}

case "${1:-}/${2:-}" in
  start/ | start/--own-network) start "${2:-}" ;;
  start-here/) start_here ;;  # what start runs in the session's own network
  stop/) stop_all ;;
  *)
    echo "usage: $0 start [--own-network] | stop" >&2
    exit 2
    ;;
esac
