# The kit: what `cmake --install` lays out and tools/package.sh zips.
#
#   bin/       qarnith.dll
#   include/   qarnith.h and the headers of the reference components
#   lib/       both import libraries, the export definition, the CMake and
#              pkg-config packages
#   redist/    the reference components a product may ship or replace
#   docs/      the guides
#   examples/  one small client per way of linking; toolchains/ for them
#   README.md  the kit's own: what it holds, how to link, what to ship
#
# Every binary is installed stripped; `cmake --install <build> --component
# symbols` gives their debug files, in the same folders.
#
#   cmake --install <build> --prefix <dir>    the tree
#   tools/package.sh <build> [<out dir>]      the zips and the installer

include(CMakePackageConfigHelpers)

# On a Linux host the Windows default ("C:/Program Files (x86)/...") would be
# a relative path; install beside the build unless told otherwise.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${PROJECT_BINARY_DIR}/install CACHE PATH "Install prefix" FORCE)
endif()

set(QARNITH_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/lib/qarnith.lib)

# MSVC-style import library from the same export definition as the DLL.
# llvm-dlltool reads the definition as GNU dlltool does: an export named
# "SQLGetDatabaseNames@8" becomes the symbol _SQLGetDatabaseNames@8, the
# name a stdcall caller's compiler emits, importing that export by name.
find_program(QARNITH_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
  DOC "llvm-dlltool, for the MSVC-style import library qarnith.lib")
if(NOT QARNITH_LLVM_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool not found: tools/setup.sh installs it (Debian package llvm)")
endif()
add_custom_command(OUTPUT ${QARNITH_MSVC_IMPLIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
  COMMAND ${QARNITH_LLVM_DLLTOOL} -m i386 -D qarnith.dll -d ${QARNITH_DEF} -l ${QARNITH_MSVC_IMPLIB}
  DEPENDS ${QARNITH_DEF} qarnith_def
  COMMENT "Generating the MSVC-style import library qarnith.lib")
add_custom_target(qarnith_msvc_implib ALL DEPENDS ${QARNITH_MSVC_IMPLIB})

# The shipped binaries, as cmake/ship.cmake strips and installs them:
#   <target>|<folder in the kit>|<file>|<oldest Windows, major.minor>
# The version is the newest of the Windows versions that first offered the
# functions the binary imports (tests/library/file/first_windows.py holds that
# table; the file test proves the two agree): qarnith.dll imports nothing
# newer than GetDllDirectoryA of Windows XP SP1; MinGW's POSIX thread
# runtime, linked into the components and dbnames.exe, imports
# GetTickCount64 and the slim reader/writer locks of Windows Vista. The
# folder "-": the installer ships it, the kit does not.
set(QARNITH_SHIPPED
  "qarnith|bin|qarnith.dll|5.1"
  "morvane|redist|morvane.dll|6.0"
  "dbnsample|redist|dbnsample.dll|6.0"
  "dbnames|-|dbnames.exe|6.0")
set(QARNITH_SHIP_DIR ${PROJECT_BINARY_DIR}/ship)
set(QARNITH_SYMBOLS_DIR ${PROJECT_BINARY_DIR}/symbols)

# ---- the install tree ------------------------------------------------------
set(QARNITH_PACKAGE_DIR lib/cmake/qarnith)
install(FILES $<TARGET_LINKER_FILE:qarnith> DESTINATION lib)
# The headers a client may include: kit/include, as it is.
install(FILES ${QARNITH_KIT_HEADERS} DESTINATION include)
install(FILES ${QARNITH_MSVC_IMPLIB} ${QARNITH_DEF} DESTINATION lib)
# An archive with no members, for GNU ld and MSVC-style linkers alike: the
# CMake package's component targets link it (qarnithConfig.cmake.in says why).
file(WRITE ${PROJECT_BINARY_DIR}/package/qarnith-runtime-only.lib "!<arch>\n")
install(FILES ${PROJECT_BINARY_DIR}/package/qarnith-runtime-only.lib DESTINATION lib)

configure_file(${CMAKE_CURRENT_LIST_DIR}/qarnithConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/qarnithConfig.cmake @ONLY)
# Same major version, and 32-bit consumers only (the version file checks
# the pointer size of the consuming project).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/qarnithConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/qarnithConfig.cmake
              ${PROJECT_BINARY_DIR}/package/qarnithConfigVersion.cmake
  DESTINATION ${QARNITH_PACKAGE_DIR})

# pkg-config: the paths are relative to the .pc file, so the kit may move.
configure_file(${PROJECT_SOURCE_DIR}/packaging/qarnith.pc.in ${PROJECT_BINARY_DIR}/package/qarnith.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/qarnith.pc DESTINATION lib/pkgconfig)

# The zip entries' one time stamp, for tools/package.sh.
set(QARNITH_PACKAGE_EPOCH ${QARNITH_BUILD_EPOCH} CACHE INTERNAL "time stamp of the release zips' entries")

# The kit's own README at the top (it links into docs/), its examples and
# toolchain files.
include(${PROJECT_SOURCE_DIR}/kit/install.cmake)
# The contributor's guide is the source tree's, not the kit's.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs PATTERN contributing.md EXCLUDE)

# The binaries themselves, stripped, and the installer.
include(${CMAKE_CURRENT_LIST_DIR}/ship.cmake)
