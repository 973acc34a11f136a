#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs the missing Debian packages and builds in build/.
set -euo pipefail

BRIXO_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libjpeg-dev libsdl2-dev libopenmpt-dev libgtk-3-dev libpng-dev libcli11-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libgtest-dev libbenchmark-dev
  ffmpeg xvfb xauth libxtst-dev
)

brixo_install_packages() {
  local missing=()
  local p
  for p in "${BRIXO_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# brixo_build DIR [cmake options...]
brixo_build() {
  local dir=$1; shift
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
