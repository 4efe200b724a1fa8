# Shared part of the MinGW-w64 toolchains; the including file sets karvel_mingw_triplet,
# karvel_mingw_processor and karvel_wine_arch.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${karvel_mingw_processor})

# Debian's POSIX-thread variants: std::thread and friends work with them.
set(CMAKE_C_COMPILER ${karvel_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${karvel_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${karvel_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${karvel_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The executables must run on a bare Windows: no libstdc++, libgcc or
# winpthread DLLs beside them, only KERNEL32 and msvcrt.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the programs under wine, in a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix ${karvel_wine_arch})
