#!/usr/bin/env bash
# Checks that every C and C++ source in the tree is laid out as .clang-format says; with --fix,
# lays them out so. Installs clang-format when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
brixo_install_packages clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror --style=file "${files[@]}"; then
  echo "Some sources are not laid out as .clang-format says: scripts/check-format.sh --fix lays them out." >&2
  exit 1
fi
