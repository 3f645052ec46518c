# Cross-build of the engine and its tests for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# tests run under qemu-user. Only the engine builds for this target (HERON_ENGINE_ONLY):
#
#   cmake -G Ninja -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(HERON_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${HERON_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HERON_AARCH64_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${HERON_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see only the target's .pc files (there are none: the target's zlib is absent), never
# the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${HERON_AARCH64_TRIPLE}/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the test programs through the emulator, with the target's loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${HERON_AARCH64_TRIPLE})
set(HERON_ENGINE_ONLY ON CACHE BOOL "Build only the engine and its tests")
