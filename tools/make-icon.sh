#!/usr/bin/env bash
# Makes win32/quipcast.ico, the programs' and the installer's icon, from
# win32/quipcast.svg, at the sizes Windows shows (16, 24, 32 and 48 pixels,
# and 256 as PNG). The .ico is kept in the tree beside its drawing: run this
# after changing the drawing. Needs rsvg-convert (librsvg2-bin) and icotool
# (icoutils).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=$(mktemp -d)
trap 'rm -rf "$sizes"' EXIT
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" win32/quipcast.svg -o "$sizes/$size.png"
done
icotool -c -o win32/quipcast.ico "$sizes"/{16,24,32,48}.png --raw="$sizes/256.png"
