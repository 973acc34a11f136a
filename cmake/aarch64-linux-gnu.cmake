# Cross build for 64-bit ARM Linux with Debian's cross compiler and the arm64 libraries of the
# same system (multiarch: headers in /usr/include/aarch64-linux-gnu, libraries in
# /usr/lib/aarch64-linux-gnu). scripts/cross-test.sh installs both and runs the tests under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
# pkg-config through the wrapper that reads only the arm64 .pc files.
set(PKG_CONFIG_EXECUTABLE /usr/bin/${triple}-pkg-config CACHE FILEPATH "pkg-config for the target")

# Test programs and test discovery run under user-mode emulation. The arm64 loader and
# libraries are installed at their multiarch places, so no sysroot is needed; tests that start
# the project's tools rely on the kernel handing arm64 programs to the emulator (binfmt_misc).
find_program(BRIXO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRIXO_QEMU_AARCH64})
