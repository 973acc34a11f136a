#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/, makes their seed
# corpora, and runs every target at once for SECONDS (default 60).
#   fuzz/run-fuzzers.sh [SECONDS] [TARGET...]     targets: pack gif image scene xm drummer
# What the fuzzers find (crashes, hangs, leaks, sanitizer reports) is kept in
# build-fuzz/findings/<target>/; once fixed, the input goes to fuzz/regressions/<target>/, which
# every run executes first; the inputs they grow stay in build-fuzz/corpus/<target>/ for the
# next run; logs go to build-fuzz/logs/. The exit status is 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(pack gif image scene xm drummer)
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

source scripts/setup.sh
brixo_install_packages clang
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIXO_FUZZ=ON \
  -DBRIXO_BENCH=OFF >/dev/null
programs=(fuzz_seeds)
for t in "${targets[@]}"; do programs+=("fuzz_$t"); done
# The seeds need the content kit and the pack tool: those of the Release build when ./test.sh has
# made them, else built here.
tools=build
if [ ! -x build/tools/brixo-content/brixo-content ] || [ ! -x build/tools/qarpack/qarpack ]; then
  tools=$build
  programs+=(brixo-content qarpack)
fi
cmake --build "$build" -j "$jobs" --target "${programs[@]}"
fuzz/make-corpora.sh "$build" "$tools"

declare -A max_len=([pack]=16384 [gif]=16384 [image]=32768 [scene]=16384 [xm]=65536 [drummer]=65536)
mkdir -p "$build/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  # Inputs of past findings are run first, every time.
  regressions=()
  [ -d "fuzz/regressions/$t" ] && regressions=("fuzz/regressions/$t")
  # Leaks are findings too; a run of one input over 10 s counts as a hang.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="${max_len[$t]}" -dict="fuzz/dict/$t.dict" -artifact_prefix="$build/findings/$t/" \
      -print_final_stats=1 "$build/corpus/$t" "$build/seeds/$t" "${regressions[@]}" >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    status=1
  fi
  done_line=$(grep -E '^#[0-9]+ +DONE' "$build/logs/$t.log" | tail -n 1 || true)
  [ -z "$done_line" ] && done_line=$(grep -E '^#[0-9]+' "$build/logs/$t.log" | tail -n 1 || true)
  execs=$(grep -E '^stat::number_of_executed_units' "$build/logs/$t.log" | awk '{print $2}' || true)
  speed=$(echo "$done_line" | grep -oE 'exec/s: [0-9]+' || true)
  cov=$(echo "$done_line" | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  found=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-6s %-22s %-14s runs: %-10s findings kept: %s\n' "$t" "$cov" "$speed" "${execs:-?}" "$found"
done
if [ "$status" -ne 0 ]; then
  echo "A fuzzer stopped on a finding: see $build/logs/ and $build/findings/." >&2
fi
exit "$status"
