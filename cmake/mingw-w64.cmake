# Cross-building the command-line loader for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, whose C++ runtime has std::thread). Used by scripts/build-windows.sh:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(Z417_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${Z417_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Z417_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${Z417_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross sysroot only, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${Z417_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine, for try_run and for anyone who asks CMake to run them.
find_program(Z417_WINE64 NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(Z417_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${Z417_WINE64})
endif()

# Optimised as Debian builds its packages (-O2): GCC 12's -O3 reports uninitialised strings inside
# the standard library's own code where none are (its bug 107138).
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")
