# Cross build for 32-bit Windows with Debian's MinGW-w64; tests run under wine in a
# 32-bit prefix, as on an i386 Windows.
set(karvel_mingw_triplet i686-w64-mingw32)
set(karvel_mingw_processor i686)
set(karvel_wine_arch win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
