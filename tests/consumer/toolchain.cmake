# The project's MinGW toolchain, for a client built against an installed
# kit that lives outside the MinGW root: packages are searched in both.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw-i686.cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
