#!/usr/bin/env bash
# Rebuilds the reference pictures on purpose, after a change to what the engine draws has been
# looked at and accepted: builds the picture-comparing test programs in build/ (or the build
# folder given as the first argument) and runs them with BRIXO_REFRESH_REFERENCE=1, which makes
# them write tests/reference/images/*.png and tests/integration/images/*.png instead of
# comparing. Look at the new pictures before committing them.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build}
targets=()
for t in test_reference test_integration; do
  [ -f "tests/${t#test_}/CMakeLists.txt" ] && targets+=("$t")
done
cmake --build "$dir" -j8 --target "${targets[@]}"
for t in "${targets[@]}"; do
  (cd "$dir/tests/${t#test_}" && BRIXO_REFRESH_REFERENCE=1 "./$t")
done
git status --short tests/reference/images tests/integration/images 2>/dev/null || true
