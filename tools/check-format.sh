#!/usr/bin/env bash
# Fails, naming the files, where a C or C++ source is not laid out as
# .clang-format says; `tools/check-format.sh --fix` lays them out.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
else
  clang-format --dry-run --Werror "${sources[@]}"
fi
