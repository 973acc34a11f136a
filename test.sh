#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   ./test.sh             Release build in build/
#   ./test.sh --sanitize  ASan + UBSan build in build-sanitize/
#   ./test.sh --clang     Release build with clang in build-clang/, every warning an error
#   ./test.sh --aarch64   cross build in build-aarch64/, tests under qemu-user (scripts/cross-test.sh)
# BRIXO_WERROR=1 makes warnings errors in the other builds too (CI sets it).
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--aarch64" ]; then
  shift
  exec scripts/cross-test.sh aarch64 "$@"
fi
source scripts/setup.sh
if [ "${1:-}" = "--clang" ]; then brixo_install_packages clang; else brixo_install_packages; fi

dir=build
opts=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  # -O1 with line tables only: the sanitizers' usual setting, readable stacks, and a third less
  # build time than -O2 -g (it matters on CI's two cores).
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIXO_SANITIZE=ON -DBRIXO_BENCH=OFF
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # What system libraries keep for the life of the process is not ours to report.
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
  # SDL draws through its software renderer here: the GL driver it would load keeps memory it
  # never frees and is unloaded before the leak check, so its reports cannot be told apart.
  export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
elif [ "${1:-}" = "--clang" ]; then
  dir=build-clang
  opts+=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DBRIXO_WERROR=ON)
fi
if [ "${BRIXO_WERROR:-0}" = 1 ]; then
  opts+=(-DBRIXO_WERROR=ON)
fi
brixo_build "$dir" "${opts[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
# Tests that open windows need a display; give them a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
fi
exec ctest --test-dir "$dir" --output-on-failure -j "$jobs"
