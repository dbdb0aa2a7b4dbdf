# Cross-build for 32-bit Windows with Debian's MinGW-w64 toolchain: the
# kit's toolchain file (everything is linked statically so no MinGW
# runtime DLL is needed beside the binaries), and one thing more for this
# tree: every program it builds runs under Wine, through a wrapper that
# gives it the build tree's own Wine prefix.
include(${CMAKE_CURRENT_LIST_DIR}/../kit/toolchains/mingw-i686.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
