# This route serves C only: clang for i686-pc-windows-msvc with lld-link,
# from Linux (Debian packages clang, lld and llvm), where there is no C
# run-time, no C++ library and no Windows SDK for the MSVC ABI. An
# MSVC-style compiler as CMake sees it (its compiler simulates MSVC):
# find_package(qarnith) hands a target qarnith.lib. For C++ take
# clang-mingw-i686.cmake or mingw-i686.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
# Set, so that a C++ project never gets the host's own c++; it is then
# stopped at project() by clang-msvc-c-only.cmake, which says why.
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-ar)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
# There is nothing to link a test program against, so the compiler checks
# build a static library; and no SDK libraries to add to every link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT CMAKE_PROJECT_INCLUDE)
  set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/clang-msvc-c-only.cmake)
endif()
