#!/usr/bin/env bash
# Takes the README's pictures of quipcast32's message boxes, under Xvfb:
# docs/help-box.png and docs/failure-box.png, quipcatch.exe's notifications,
# docs/notices.png (one, a stack, the stack at 144 DPI), and the Pidgin
# plug-in's popups in Pidgin, docs/pidgin.png, its window of received
# texts, docs/pidgin-received-texts.png, and a text as a notification of
# the desktop (dunst), docs/desktop-notification.png, and the Configure
# frame, docs/configure-frame.png. Needs the windows and
# linux builds (the linux one with the plug-in), Pidgin, dunst and
# ImageMagick (import, convert).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
export WINE="$(sed -n 's/^WINE_PROGRAM:FILEPATH=//p' "$build/CMakeCache.txt")"
trap 'tests/wine_session.sh stop' EXIT
tests/wine_session.sh start
export DISPLAY="$(cat "$WINEPREFIX.display")"

shoot() {  # CAPTION PICTURE ARGUMENTS...
  local caption=$1 picture=$2
  shift 2
  "$WINE" "$build/quipcast32.exe" "$@" &
  local program=$!
  "$WINE" "$build/tests/box_reader.exe" "$caption" 15 --leave-open >/dev/null
  import -window root "$picture"
  convert "$picture" -trim +repage "$picture"
  "$WINE" "$build/tests/box_reader.exe" "$caption" 5 >/dev/null
  wait "$program" || true
}

mkdir -p docs
shoot Quipcast32 docs/help-box.png
shoot quipcast32 docs/failure-box.png -T -P 1 "Build finished"

# quipcatch.exe's notifications in the screen's corner, one for each TEXT,
# in PICTURE; quipcatch ends once they have gone.
shoot_notices() {  # PICTURE TEXT...
  local picture=$1
  shift
  local port
  port=$(python3 -c 'import sys; sys.path.insert(0, "tests")
from listener import free_port; print(free_port())')
  "$WINE" "$build/quipcatch.exe" --notify --text utf-8 -p "$port" --count $# >/dev/null 2>&1 &
  local receiver=$!
  sleep 1.5
  for text in "$@"; do
    build/linux/quipcast -P "$port" "$text"
  done
  "$WINE" "$build/tests/box_reader.exe" --notices $# 10 >/dev/null
  import -window root "$picture"
  convert "$picture" -trim +repage "$picture"
  wait "$receiver" || true
}

stack=("backup: disk 81% full" "Grüße aus dem Büro"
  "$(printf 'build: finished in 3m12s\n  tests\t412 passed\n  warnings\t0')")
pictures=$(mktemp -d)
shoot_notices "$pictures/one.png" "backup: disk 81% full"
shoot_notices "$pictures/stack.png" "${stack[@]}"

# The same stack at 144 DPI (150 %), in a Wine prefix of its own: Wine
# takes the DPI when its server starts.
tests/wine_session.sh stop
export WINEPREFIX="$PWD/$build/wineprefix-144dpi"
tests/wine_session.sh start
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
tests/wine_session.sh stop
tests/wine_session.sh start
export DISPLAY="$(cat "$WINEPREFIX.display")"
shoot_notices "$pictures/stack-144dpi.png" "${stack[@]}"

# One picture: one notice, a stack with lines of a text, and that at 144 DPI.
convert -background black "$pictures/one.png" \( "$pictures/stack.png" \
  "$pictures/stack-144dpi.png" -gravity West -splice 24x0 \) -gravity South +append \
  +repage docs/notices.png
rm -r "$pictures"

# Pidgin with the plug-in and three of its popups, under an Xvfb of its own
# (as root, in a network namespace of its own).
python3 tests/pidgin_session.py --plugin build/linux/pidgin/quipcast-pidgin.so \
  --quipcast build/linux/quipcast --received-texts docs/pidgin-received-texts.png docs/pidgin.png
# The Configure frame at 800x600, as it opens.
python3 tests/pidgin_session.py --plugin build/linux/pidgin/quipcast-pidgin.so \
  --quipcast build/linux/quipcast --configure docs/configure-frame.png
# A text as a notification of the desktop, dunst's, beside Pidgin at 800x600.
python3 tests/pidgin_session.py --plugin build/linux/pidgin/quipcast-pidgin.so \
  --quipcast build/linux/quipcast --desktop docs/desktop-notification.png
# Dialog mode while the user types in a conversation: no text takes the focus.
python3 tests/pidgin_session.py --plugin build/linux/pidgin/quipcast-pidgin.so \
  --quipcast build/linux/quipcast --typing --probe build/linux/tests/pidgin_probe.so \
  --window-manager build/linux/tests/focus_wm docs/pidgin-dialogs-while-typing.png
