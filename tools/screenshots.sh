#!/usr/bin/env bash
# Takes the README's pictures of quipcast32's message boxes, under Xvfb:
# docs/help-box.png and docs/failure-box.png, and quipcatch.exe's notifications,
# docs/notices.png. Needs the windows and linux builds and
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

# quipcatch.exe's notifications, three stacked in the screen's corner.
port=$(python3 -c 'import sys; sys.path.insert(0, "tests")
from listener import free_port; print(free_port())')
"$WINE" "$build/quipcatch.exe" --notify --text utf-8 -p "$port" --seconds 5 >/dev/null 2>&1 &
receiver=$!
sleep 1.5
for text in "backup: disk 81% full" "build: finished in 3m12s" "Grüße aus dem Büro"; do
  printf '%s' "$text" | build/linux/quipcast -P "$port" -p ""
done
"$WINE" "$build/tests/box_reader.exe" --notices 3 10 >/dev/null
import -window root docs/notices.png
convert docs/notices.png -gravity SouthEast -crop 390x500+0+0 +repage -trim +repage docs/notices.png
wait "$receiver" || true
