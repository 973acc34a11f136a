#!/usr/bin/env bash
# Builds the whole tree for another processor and runs its tests under user-mode emulation.
#   scripts/cross-test.sh aarch64 [ctest options...]
# Installs what is missing (as root; otherwise prints the lines to run and stops): Debian's
# aarch64 cross compiler, qemu-user and its binfmt_misc registration, and the arm64 libraries
# (multiarch). Builds Release in build-aarch64/ and runs the tests that need no display under
# qemu-aarch64; further ctest options (-R NAME, -L LABEL) narrow the run. Every picture test
# compares with the same reference pictures as the build for this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

if [ "${1:-}" != aarch64 ]; then
  echo "usage: scripts/cross-test.sh aarch64 [ctest options...]" >&2
  exit 2
fi
shift

brixo_install_aarch64
dir=build-aarch64
# The benchmarks are measured on the machine they run on, not under an emulator.
brixo_build "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBRIXO_BENCH=OFF

jobs=$(nproc 2>/dev/null || echo 2)
# The tests that open windows and the wall-clock timing tests stay with the native build: under
# an emulator they would measure the emulator.
exec ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'display|timing' "$@"
