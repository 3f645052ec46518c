# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads), fully static so that no
# runtime DLL has to travel beside the bundle or the program. Tests run through Wine.
#
#   cmake -G Ninja -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DHERON_WIN_DEPS=<prefix made by scripts/mingw-deps>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HERON_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HERON_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HERON_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HERON_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${HERON_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${HERON_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix of the libraries cross-built for this target (GoogleTest, zlib, libpng, FreeType, pixman,
# Cairo, RtAudio, RtMidi). Passed down to try_compile projects as well.
set(HERON_WIN_DEPS "" CACHE PATH "Prefix of the MinGW-built dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HERON_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${HERON_MINGW_TRIPLE})
if(HERON_WIN_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${HERON_WIN_DEPS})
    list(PREPEND CMAKE_PREFIX_PATH ${HERON_WIN_DEPS})
    # pkg-config must see only the target's .pc files, never the build machine's.
    set(ENV{PKG_CONFIG_LIBDIR} "${HERON_WIN_DEPS}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL of the compiler's runtime (libgcc, libstdc++, winpthread) is needed at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine (ctest and gtest_discover_tests go through the emulator).
find_program(HERON_WINE64 NAMES wine64 wine)
if(HERON_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${HERON_WINE64})
endif()
