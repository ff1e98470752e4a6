#!/usr/bin/env bash
# Tries Quipcast out: installs what is missing, builds, starts the receiver
# quipcatch on 127.0.0.1 port 12001, and sends to it with the native
# quipcast and with quipcast.exe and quipcast32.exe under Wine, over UDP and
# over TCP. What arrived is shown as it arrives.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-dependencies.sh
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done

linux=build/linux
windows=build/windows
export WINEPREFIX="$PWD/$windows/wineprefix" WINEDEBUG=-all
export WINE="$(sed -n 's/^WINE_PROGRAM:FILEPATH=//p' "$windows/CMakeCache.txt")"
receiver=
# Set before anything starts, so that nothing is left running after a failure.
trap '[ -z "$receiver" ] || kill "$receiver" 2>/dev/null; tests/wine_session.sh stop' EXIT
echo "Starting Wine (the first time takes a while)..."
tests/wine_session.sh start

say() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
messages=10
"$linux/quipcatch" --count "$messages" --seconds 60 &
receiver=$!
sleep 0.5

say quipcast "Hello from quipcast"
"$linux/quipcast" "Hello from quipcast"
say "printf 'disk 81%% full\\nbackup done\\n' | quipcast -p 'nightly: '"
printf 'disk 81%% full\nbackup done\n' | "$linux/quipcast" -p "nightly: "
say quipcast -T "One text over TCP"
"$linux/quipcast" -T "One text over TCP"
say "printf 'line one\\nline two\\n' | quipcast -T -p 'tcp: '   (one connection)"
printf 'line one\nline two\n' | "$linux/quipcast" -T -p "tcp: "
say wine quipcast.exe "Hello from quipcast.exe"
"$WINE" "$windows/quipcast.exe" "Hello from quipcast.exe"
say "printf 'tab\\there\\r\\nescape \\033[31m\\n' | wine quipcast.exe -p 'wine: '"
printf 'tab\there\r\nescape \033[31m\n' | "$WINE" "$windows/quipcast.exe" -p "wine: "
say wine quipcast.exe -T "quipcast.exe over TCP"
"$WINE" "$windows/quipcast.exe" -T "quipcast.exe over TCP"
say wine quipcast32.exe "From the windowed program"
"$WINE" "$windows/quipcast32.exe" "From the windowed program"

wait "$receiver"
receiver=
printf '\nquipcatch received %d messages and stopped.\n' "$messages"
