# Cross-build for 32-bit Windows with Debian's MinGW-w64 toolchain
# (packages g++-mingw-w64-i686 and mingw-w64-tools): pass it as
# -DCMAKE_TOOLCHAIN_FILE. The posix thread model gives C++ std::thread.
# Packages are found in the MinGW root and on CMAKE_PREFIX_PATH, so
# -DCMAKE_PREFIX_PATH=<kit> finds the kit's qarnith package wherever it
# was unpacked; libraries and headers come from the MinGW root only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_AR i686-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB i686-w64-mingw32-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
