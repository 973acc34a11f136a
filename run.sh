#!/usr/bin/env bash
# Sets up, builds, makes the sample data when it is absent, and runs the demo
# (in a window when there is a display, headless otherwise). Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
brixo_install_packages
brixo_build build -DCMAKE_BUILD_TYPE=Release

if [ -x build/src/app/brixo ]; then
  kit=build/tools/brixo-content/brixo-content
  # Made again when a file is missing or the kit has been rebuilt since (it may make other data).
  if [ ! -f data/brixo.dat ] || [ ! -f data/f_brixo2.xm ] || [ ! -f data/drums.xm ] ||
     [ "$kit" -nt data/brixo.dat ]; then
    echo "Making the sample data set in data/ ..."
    "$kit" data
  fi
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/src/app/brixo --data data "$@"
  else
    exec build/src/app/brixo --data data --headless "$@"
  fi
else
  exec build/tools/qarinfo/qarinfo --help
fi
