# 32-bit Windows (x86), back to the oldest systems: the win32 thread model,
# so that no winpthreads (and its Vista imports) is linked in.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triplet i686-w64-mingw32)
set(mingw_threads win32)
set(wine_loader wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
