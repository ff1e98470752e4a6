#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds every
# preset and runs every test: the native build (with valgrind and the memory check), the sanitizer build,
# quipcatch's tests against its ThreadSanitizer build, a short run of each
# fuzz target, and the 64-bit and 32-bit Windows builds under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-dependencies.sh
# Pidgin for Windows, for the Windows plug-in: built once a machine, into a
# cache outside the clone; where it cannot be, its tests say why.
echo "== Pidgin for Windows"
tools/windows-pidgin-dependencies.sh >/dev/null ||
  echo "Pidgin for Windows could not be built (its reason and log above): the Windows" \
    "plug-in's tests skip, and fail under CI=true"
echo "== format"
tools/check-format.sh
for preset in linux sanitize threads fuzz windows windows-x86; do
  echo "== $preset"
  cmake --preset "$preset" -DQUIPCAST_REQUIRE_TEST_TOOLS=ON
  cmake --build --preset "$preset"
  # The Debian package is a target of its own, not part of every build.
  if [ "$preset" = linux ]; then cmake --build --preset linux --target debian_package; fi
  ctest --preset "$preset"
done
