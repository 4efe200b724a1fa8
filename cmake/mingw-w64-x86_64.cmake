# Cross build for 64-bit Windows with Debian's MinGW-w64; tests run under wine64.
set(karvel_mingw_triplet x86_64-w64-mingw32)
set(karvel_mingw_processor x86_64)
set(karvel_wine_arch win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
