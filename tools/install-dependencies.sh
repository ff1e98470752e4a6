#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing Quipcast needs
# and this machine lacks; does nothing when nothing is missing. Runs
# apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  libgtest-dev googletest
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-win32 mingw-w64-tools
  wine wine64 wine32:i386 xvfb
  wixl msitools faketime icoutils osslsigncode openssl
  valgrind clang clang-format time
  dpkg-dev lintian mandoc man-db groff-base
  hyperfine netcat-openbsd iproute2 strace python3-matplotlib
  pkg-config pidgin pidgin-dev libpurple-dev xdotool dbus-daemon dunst
  python3-pyatspi at-spi2-core gettext
  # Pidgin for Windows, built from Debian's sources (windows-pidgin-dependencies.sh)
  meson libz-mingw-w64-dev libglib2.0-dev-bin perl python3-packaging make
)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
updated=false

missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}

install() {
  [ $# -gt 0 ] || return 0
  echo "Installing: $*"
  if ! $updated; then
    "${as_root[@]}" apt-get update
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "$@"
}

mapfile -t missing < <(missing_of "${packages[@]}")
# The 32-bit Wine comes from the i386 architecture, which apt must know first.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
install "${missing[@]}"

# LeakSanitizer's and libFuzzer's runtime, for the clang that is installed.
clang_major=$(clang -dumpversion | cut -d . -f 1)
mapfile -t missing < <(missing_of "libclang-rt-$clang_major-dev")
install "${missing[@]}"

# The languages whose Windows texts the console tests read back under Wine
# (Wine takes its language from LC_ALL), made from the locales package's
# sources where the system has them not yet.
mapfile -t missing < <(missing_of locales)
install "${missing[@]}"
for language in fr_FR ru_RU; do
  locale -a | grep -qx "$language.utf8" ||
    "${as_root[@]}" localedef -i "$language" -c -f UTF-8 "$language.UTF-8"
done
