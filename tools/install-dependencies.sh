#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing Quipcast needs
# and this machine lacks. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  libgtest-dev googletest
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 xvfb
  valgrind clang libclang-rt-14-dev time
  dpkg-dev lintian mandoc man-db groff-base
  hyperfine netcat-openbsd
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
