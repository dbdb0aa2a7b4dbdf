# Run after each project() of a build with clang-msvc-i686.cmake: a
# project that enables C++ stops here, before it meets the missing C++
# library in a header or a find_package.
get_property(_qarnith_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
# The compiler checks' own projects (CMAKE_TRY_COMPILE) are let through.
if(CXX IN_LIST _qarnith_languages AND NOT PROJECT_NAME STREQUAL "CMAKE_TRY_COMPILE")
  message(FATAL_ERROR
    "clang-msvc-i686.cmake serves C only: this machine has no C++ library (and no C run-time) "
    "for the MSVC ABI (i686-pc-windows-msvc), so C++ cannot be built on it. Build C++ with "
    "toolchains/clang-mingw-i686.cmake (clang with MinGW's run-time) or toolchains/mingw-i686.cmake.")
endif()
unset(_qarnith_languages)
