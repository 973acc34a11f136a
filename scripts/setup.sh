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

# The aarch64 cross build (scripts/cross-test.sh aarch64): Debian's cross compiler and user-mode
# emulator on this machine, and the arm64 builds of the libraries above (multiarch), for every
# layer of the program so that the whole tree builds as it does here.
BRIXO_AARCH64_HOST_PACKAGES=(g++-aarch64-linux-gnu qemu-user-static)
BRIXO_AARCH64_PACKAGES=(
  libjpeg-dev libpng-dev libgif-dev libfreetype-dev libfontconfig-dev
  libsdl2-dev libopenmpt-dev libgtk-3-dev libxtst-dev
  libgtest-dev
)

brixo_package_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

brixo_install_packages() {
  local missing=()
  local p
  for p in "${BRIXO_PACKAGES[@]}" "$@"; do
    brixo_package_installed "$p" || missing+=("$p")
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

# brixo_apt_install PACKAGE...: installs packages as root, after checking that apt would remove
# none (a library's builds for two architectures must have the same version, so apt may upgrade
# this machine's own to match; it must never take a package away for them).
brixo_apt_install() {
  local plan
  if ! plan=$(apt-get -s install "$@" 2>&1); then
    echo "apt cannot install $*:" >&2
    echo "$plan" | grep -E '^E:|Depends:|Conflicts:|Breaks:' >&2
    exit 1
  fi
  if echo "$plan" | grep -q '^Remv'; then
    echo "Installing $* would remove these packages; nothing was changed:" >&2
    echo "$plan" | grep '^Remv' >&2
    exit 1
  fi
  echo "Installing: $*"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# The kernel hands arm64 programs to the emulator (binfmt_misc), so that tests and build steps
# can start the project's tools as they do here.
BRIXO_BINFMT=/proc/sys/fs/binfmt_misc
brixo_aarch64_runs() {
  grep -qx enabled "$BRIXO_BINFMT/qemu-aarch64" 2>/dev/null
}

# brixo_install_aarch64: the cross compiler, the emulator and its registration, and the arm64
# libraries. As root it installs what is missing; otherwise it prints the lines to run and stops.
brixo_install_aarch64() {
  local host=() target=() p add_arch=
  for p in "${BRIXO_AARCH64_HOST_PACKAGES[@]}"; do
    brixo_package_installed "$p" || host+=("$p")
  done
  for p in "${BRIXO_AARCH64_PACKAGES[@]}"; do
    brixo_package_installed "$p:arm64" || target+=("$p:arm64")
  done
  dpkg --print-foreign-architectures | grep -qx arm64 || add_arch=1
  if [ ${#host[@]} -eq 0 ] && [ ${#target[@]} -eq 0 ] && [ -z "$add_arch" ] && brixo_aarch64_runs; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "The aarch64 build needs what is missing here. Install it with:" >&2
    [ -n "$add_arch" ] && echo "  sudo dpkg --add-architecture arm64" >&2
    if [ ${#host[@]} -gt 0 ] || [ ${#target[@]} -gt 0 ]; then
      echo "  sudo apt-get update" >&2
      echo "  sudo apt-get install -y ${host[*]} ${target[*]}" >&2
    fi
    if ! brixo_aarch64_runs; then
      [ -e "$BRIXO_BINFMT/register" ] || echo "  sudo mount -t binfmt_misc binfmt_misc $BRIXO_BINFMT" >&2
      echo "  sudo sh -c 'cat /usr/lib/binfmt.d/qemu-aarch64.conf > $BRIXO_BINFMT/register'" >&2
    fi
    exit 1
  fi
  [ -n "$add_arch" ] && dpkg --add-architecture arm64
  if [ ${#host[@]} -gt 0 ] || [ ${#target[@]} -gt 0 ]; then
    apt-get update -qq
  fi
  [ ${#host[@]} -gt 0 ] && brixo_apt_install "${host[@]}"
  if ! brixo_aarch64_runs; then
    [ -e "$BRIXO_BINFMT/register" ] || mount -t binfmt_misc binfmt_misc "$BRIXO_BINFMT"
    # A registration of another tool under the same name is replaced by the emulator's.
    [ -e "$BRIXO_BINFMT/qemu-aarch64" ] && echo -1 > "$BRIXO_BINFMT/qemu-aarch64"
    cat /usr/lib/binfmt.d/qemu-aarch64.conf > "$BRIXO_BINFMT/register"
    if ! brixo_aarch64_runs; then
      echo "The kernel does not hand arm64 programs to qemu-aarch64 (binfmt_misc)." >&2
      exit 1
    fi
  fi
  # After the registration: the libraries' install steps run arm64 helpers.
  [ ${#target[@]} -gt 0 ] && brixo_apt_install "${target[@]}"
  return 0
}

# brixo_build DIR [cmake options...]
brixo_build() {
  local dir=$1; shift
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
