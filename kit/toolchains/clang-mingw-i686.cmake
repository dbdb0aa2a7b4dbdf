# clang and lld for i686-w64-mingw32 with MinGW's run-time and C++ library
# (Debian packages clang, lld and g++-mingw-w64-i686): C and C++, the
# MinGW ABI, so find_package(qarnith) hands a target libqarnith.dll.a.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_AR llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "")

# MinGW's gcc folder of the posix thread model: clang does not recognise
# its name ("12-posix") as a version, so it is given the C++ headers and
# the libraries' folder; -lpthread is that model's thread library.
file(GLOB _qarnith_gcc LIST_DIRECTORIES true /usr/lib/gcc/i686-w64-mingw32/*-posix)
list(GET _qarnith_gcc -1 _qarnith_gcc)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${_qarnith_gcc}/include/c++ ${_qarnith_gcc}/include/c++/i686-w64-mingw32)
foreach(_qarnith_kind EXE SHARED MODULE)
  set(CMAKE_${_qarnith_kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_qarnith_gcc}")
endforeach()
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread" CACHE STRING "")
unset(_qarnith_gcc)
unset(_qarnith_kind)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
