# The consumer kit: an MSVC-style import library beside the MinGW one, the
# install tree (DLL, header, import libraries, export definition, CMake
# package).
#
#   cmake --install <build> --prefix <dir>    the tree
#   tools/package.sh <build> [<out dir>]      qarnith-<version>-win32.zip of it

include(CMakePackageConfigHelpers)

# On a Linux host the Windows default ("C:/Program Files (x86)/...") would be
# a relative path; install beside the build unless told otherwise.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${PROJECT_BINARY_DIR}/install CACHE PATH "Install prefix" FORCE)
endif()

set(QARNITH_DEF ${PROJECT_SOURCE_DIR}/interface/qarnith.def)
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
  DEPENDS ${QARNITH_DEF}
  COMMENT "Generating the MSVC-style import library qarnith.lib")
add_custom_target(qarnith_msvc_implib ALL DEPENDS ${QARNITH_MSVC_IMPLIB})

# ---- the install tree ------------------------------------------------------
set(QARNITH_PACKAGE_DIR lib/cmake/qarnith)
install(TARGETS qarnith
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/include/qarnith.h DESTINATION include)
install(FILES ${QARNITH_MSVC_IMPLIB} ${QARNITH_DEF} DESTINATION lib)

configure_file(${CMAKE_CURRENT_LIST_DIR}/qarnithConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/qarnithConfig.cmake @ONLY)
# Same major version, and 32-bit consumers only (the version file checks
# the pointer size of the consuming project).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/qarnithConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/qarnithConfig.cmake
              ${PROJECT_BINARY_DIR}/package/qarnithConfigVersion.cmake
  DESTINATION ${QARNITH_PACKAGE_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/release-notes.md
  DESTINATION share/doc/qarnith)
