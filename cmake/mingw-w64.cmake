# Cross-compiles for Windows with MinGW-w64 and runs the programs (and so
# the tests) under Wine. Included by the toolchain file of each Windows
# build, which names first:
#   mingw_triplet   the compilers' prefix (x86_64-w64-mingw32, i686-w64-mingw32)
#   mingw_threads   their thread model (posix, or win32: no winpthreads)
#   wine_loader     the Wine loader for the build's programs (wine64, wine)
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-${mingw_threads})
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-${mingw_threads})
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The loader itself, not /usr/bin/wine: where wine32 is installed, that
# tries the 32-bit loader first, which makes every 64-bit start slower.
find_program(WINE_PROGRAM NAMES ${wine_loader} PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})

# Programs that need no MinGW runtime DLL beside them: the project's, and
# the test helpers that run beside them under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
