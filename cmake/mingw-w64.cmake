# SPDX-License-Identifier: MIT
# Cross-building hydrorand.exe for 64-bit Windows on Debian: the mingw-w64
# GCC with the POSIX thread model (g++-mingw-w64-x86-64-posix), everything
# linked statically, and Wine running what the build and the tests start.
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
set(CMAKE_AR ${mingw_prefix}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${mingw_prefix}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLL to ship beside the program: the C++ runtime, the unwinder
# and the threads library go into every executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests, and the test discovery at build time, run under Wine (the
# program alone builds without it).
find_program(HYDRORAND_WINE NAMES wine wine64)
if(HYDRORAND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HYDRORAND_WINE})
endif()
