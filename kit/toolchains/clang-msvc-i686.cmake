# clang for i686-pc-windows-msvc with lld-link, from Linux (Debian packages
# clang, lld and llvm): an MSVC-style compiler as CMake sees it (its C
# compiler simulates MSVC), with no Windows SDK and no C runtime on the
# machine. find_package(qarnith) then hands a target qarnith.lib.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-ar)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
# There is nothing to link a test program against, so the compiler checks
# build a static library; and no SDK libraries to add to every link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
