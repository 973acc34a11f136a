#!/usr/bin/env bash
# Builds the whole tree for another processor and runs its tests under user-mode emulation.
#   scripts/cross-test.sh aarch64 [ctest options...]
# Installs what is missing (as root; otherwise prints the lines to run and stops): Debian's
# aarch64 cross compiler, qemu-user and its binfmt_misc registration, and the arm64 libraries
# (multiarch). Builds Release in build-aarch64/ and runs the tests that need no display under
# qemu-aarch64; further ctest options (-R NAME, -L LABEL) narrow the run. Every picture test
# compares with the same reference pictures as the build for this machine, and the content kit's
# whole data set is compared with the one the native build makes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

if [ "${1:-}" != aarch64 ]; then
  echo "usage: scripts/cross-test.sh aarch64 [ctest options...]" >&2
  exit 2
fi
shift

brixo_install_packages  # the native tools (CMake, Ninja, the header-only libraries, fonts)
brixo_install_aarch64
dir=build-aarch64
# The benchmarks are measured on the machine they run on, not under an emulator.
brixo_build "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBRIXO_BENCH=OFF

jobs=$(nproc 2>/dev/null || echo 2)
# The tests that open windows and the wall-clock timing tests stay with the native build: under
# an emulator they would measure the emulator.
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'display|timing' "$@" || status=$?

# The content kit makes the same data set here as natively: every picture, scene and module to the
# bit (the tests above look at some frames drawn from it; this covers all of it).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target brixo-content qarpack >/dev/null
kit=$dir/kit-compare
rm -rf "$kit"
build/tools/brixo-content/brixo-content "$kit/native" >/dev/null
"$dir/tools/brixo-content/brixo-content" "$kit/aarch64" >/dev/null
differ=()
for file in "$kit"/native/*; do
  name=$(basename "$file")
  cmp -s "$file" "$kit/aarch64/$name" && continue
  if [[ $name == *.dat ]]; then  # a pack: name the entries that differ
    for entry in $(build/tools/qarpack/qarpack list "$file" | awk '{print $1}'); do
      if ! cmp -s <(build/tools/qarpack/qarpack extract "$file" "$entry" /dev/stdout) \
                  <(build/tools/qarpack/qarpack extract "$kit/aarch64/$name" "$entry" /dev/stdout); then
        differ+=("$name:$entry")
      fi
    done
  fi
  differ+=("$name")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "The content kit built for aarch64 makes other bytes than the native one: ${differ[*]}" >&2
  status=1
else
  echo "The content kit makes the same data set on aarch64 as natively ($(ls "$kit/native" | wc -l) files)."
fi
exit $status
