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
# The programs run under it with the address space laid out the same at
# every start (setarch -R, which the programs Wine starts inherit): laid out
# at random, about one start in 5,000 failed before the program ran, with
# "failed to map the shared user data" and status 1, none in 32,000 since.
find_program(SETARCH_PROGRAM setarch REQUIRED)
set(wine_same_layout ${CMAKE_BINARY_DIR}/wine-same-layout)
file(CONFIGURE OUTPUT ${wine_same_layout}
     CONTENT "#!/bin/sh\nexec '@SETARCH_PROGRAM@' -R '@WINE_PROGRAM@' \"$@\"\n" @ONLY)
file(CHMOD ${wine_same_layout} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_same_layout})

# Programs that need no MinGW runtime DLL beside them: the project's, and
# the test helpers that run beside them under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
