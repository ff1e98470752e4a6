#!/usr/bin/env bash
# Takes the README's pictures of quipcast32's message boxes, under Xvfb:
# docs/help-box.png and docs/failure-box.png. Needs the windows build and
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
