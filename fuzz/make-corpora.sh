#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in BUILD/seeds/<target>/ from the content kit's data
# set, the hand-made seeds of fuzz_seeds and, when present, the shared XM test modules.
#   fuzz/make-corpora.sh BUILD [TOOLS]
# BUILD holds fuzz/fuzz_seeds; TOOLS (default BUILD) holds tools/brixo-content and tools/qarpack.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/make-corpora.sh BUILD [TOOLS]}
tools=${2:-$build}/tools
seeds=$build/seeds
data=$build/seeds-data
shared_xm=../shared/testdata/xm
# The tools may be built with the sanitizers; what they leak on exit is no concern of the seeds.
export ASAN_OPTIONS=detect_leaks=0

rm -rf "$seeds" "$data"
mkdir -p "$data/kit" "$data/entries" "$seeds"/{pack,gif,image,scene,xm,drummer}
"$tools/brixo-content/brixo-content" "$data/kit" >/dev/null
"$build/fuzz/fuzz_seeds" "$data/made"

# Every packed file, by kind; the fuzzers get the small ones (mutating large files is slow).
"$tools/qarpack/qarpack" list "$data/kit/brixo.dat" | while read -r name _ size; do
  "$tools/qarpack/qarpack" extract "$data/kit/brixo.dat" "$name" "$data/entries/$name" >/dev/null
  case "$name" in
    *.gif) [ "$size" -le 8192 ] && cp "$data/entries/$name" "$seeds/gif/" ;;
    *.jpg) [ "$size" -le 20000 ] && cp "$data/entries/$name" "$seeds/image/" ;;
    *.qar) cp "$data/entries/$name" "$seeds/scene/" ;;
  esac
done
cp "$data/made/gif/"* "$seeds/gif/"
cp "$data/made/jpeg/"* "$seeds/image/"
cp "$data/made/gif/small.gif" "$data/made/gif/interlaced.gif" "$seeds/image/"
cp "$data/made/scene/"* "$seeds/scene/"

# Packs: a few small files, the kit's own directory (its data cut off), an empty pack, one
# whose names end in CR LF and repeat, and one whose files lie out of the directory's order.
small=$(ls -S -r "$data/entries/"*.gif | head -n 3)
# shellcheck disable=SC2086
"$tools/qarpack/qarpack" create "$seeds/pack/small.dat" $small "$data/made/scene/mesh.qar" >/dev/null
head -c 4096 "$data/kit/brixo.dat" >"$seeds/pack/kit-directory.dat"
printf '\0\0\0\0' >"$seeds/pack/empty.dat"
printf '\3\0\0\0a.gif\r\n\x1f\0\0\0b\n\x21\0\0\0a.gif\n\x22\0\0\0xyz' >"$seeds/pack/crlf.dat"
# Files stored in another order than the directory's: each ends at the next larger offset.
printf '\2\0\0\0a\n\x13\0\0\0b\n\x10\0\0\0BBBAAAA' >"$seeds/pack/order.dat"

# Modules: the kit's two (their patterns and the start of the instruments) and the shared ones.
head -c 65536 "$data/kit/f_brixo2.xm" >"$seeds/xm/f_brixo2.xm"
head -c 65536 "$data/kit/drums.xm" >"$seeds/xm/drums.xm"
# The drummer reads the same modules for its notes: the kit's drum module, hand-made drum
# modules, and the shared ones.
cp "$seeds/xm/drums.xm" "$data/made/drummer/"* "$seeds/drummer/"
if [ -d "$shared_xm" ]; then
  cp "$shared_xm"/*.xm "$seeds/xm/"
  cp "$shared_xm"/*.xm "$seeds/drummer/"
else
  echo "make-corpora: no shared XM modules at $shared_xm; the kit's modules only" >&2
fi

for t in pack gif image scene xm drummer; do
  printf '%-6s %3d seeds\n' "$t" "$(ls "$seeds/$t" | wc -l)"
done
