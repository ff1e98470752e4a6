#!/usr/bin/env bash
# Makes the programs' icons from their drawings: win32/quipcast.ico (the
# senders' and the installer's) from win32/quipcast*.svg, and
# win32/quipcatch.ico (the receiver's) from win32/quipcatch*.svg. Each holds
# the sizes Windows shows, in 32-bit colour with an alpha channel: 16, 24
# and 32 pixels from their drawings on whole pixels (NAME-16.svg,
# NAME-24.svg, NAME-32.svg), 48 from NAME.svg, and 256 as PNG; and 16, 32 and 48 pixels again in
# 256 colours with a mask, for the systems and displays that take no alpha
# channel (Windows 2000, which the 32-bit build runs on, and any display of
# 256 colours), 48 from NAME.svg drawn without smoothing. The .ico files are
# kept in the tree beside their drawings: run this after changing one. Needs
# rsvg-convert (librsvg2-bin), icotool (icoutils) and Python 3.
set -euo pipefail
cd "$(dirname "$0")/../win32"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo '* { shape-rendering: crispEdges; }' >"$work/crisp.css"

# make_icon NAME: win32/NAME.ico from NAME.svg and NAME-16, -24 and -32.svg.
make_icon() {
  local name=$1 drawings="$work/$1"
  mkdir "$drawings"
  for size in 16 24 32; do
    rsvg-convert -w "$size" -h "$size" "$name-$size.svg" -o "$drawings/$size.png"
  done
  for size in 48 256; do
    rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$drawings/$size.png"
  done
  rsvg-convert -s "$work/crisp.css" -w 48 -h 48 "$name.svg" -o "$drawings/48-crisp.png"
  # Without -b, icotool would keep the drawings on whole pixels in 16 colours.
  icotool -c -b 32 -o "$drawings/full.ico" "$drawings"/{16,24,32,48}.png \
    --raw="$drawings/256.png"
  icotool -c -b 8 -o "$drawings/256-colours.ico" "$drawings"/{16,32,48-crisp}.png
  join_icons "$name.ico" "$drawings/full.ico" "$drawings/256-colours.ico"
}

# join_icons OUT ICO...: one .ico holding the images of all the others.
join_icons() {
  python3 - "$@" <<'EOF'
import struct
import sys

out, *parts = sys.argv[1:]
entries = []  # each image's first 8 bytes of description, and its data
for part in parts:
    with open(part, "rb") as icon:
        data = icon.read()
    for at in range(6, 6 + 16 * struct.unpack_from("<H", data, 4)[0], 16):
        size, offset = struct.unpack_from("<II", data, at + 8)
        entries.append((data[at:at + 8], data[offset:offset + size]))
offset = 6 + 16 * len(entries)
directory, images = struct.pack("<HHH", 0, 1, len(entries)), b""
for description, image in entries:
    directory += description + struct.pack("<II", len(image), offset + len(images))
    images += image
with open(out, "wb") as icon:
    icon.write(directory + images)
EOF
}

make_icon quipcast
make_icon quipcatch
