# The runtime installer, qarnith-<version>.msi, built with wixl from the
# stripped binaries. Included by cmake/ship.cmake.
find_program(QARNITH_WIXL wixl DOC "wixl (Debian package wixl), for the installer")
if(NOT QARNITH_WIXL)
  message(FATAL_ERROR "wixl not found: tools/setup.sh installs it (Debian package wixl)")
endif()

# msibuild (Debian package msitools) adds the tables wixl cannot write.
find_program(QARNITH_MSIBUILD msibuild DOC "msibuild (Debian package msitools), for the installer's tables")
if(NOT QARNITH_MSIBUILD)
  message(FATAL_ERROR "msibuild not found: tools/setup.sh installs it (Debian package msitools)")
endif()
set(QARNITH_MSI_TABLES ${CMAKE_CURRENT_LIST_DIR}/tables/Environment.idt
  ${CMAKE_CURRENT_LIST_DIR}/tables/ActionText.idt ${CMAKE_CURRENT_LIST_DIR}/tables/Condition.idt
  ${CMAKE_CURRENT_LIST_DIR}/tables/DrLocator.idt)
set(QARNITH_MSI_QUERIES ${CMAKE_CURRENT_LIST_DIR}/tables/queries.sql)

# qarnith_msi_command(<msi> <version> <out var>): the command that builds an
# installer of the shipped binaries calling itself <version>. The codes that
# tell one package from another come from the version, so the same version
# always gives the same package, and every version its own product.
set(QARNITH_MSI_NAMESPACE 6F0E7F52-2B8C-4F3A-9C57-3D2A1B8E4C10)
# The files the .wxs names, from where the build puts them.
set(QARNITH_MSI_STAGE
  --stage ship/bin/dbnames.exe=${QARNITH_SHIP_DIR}/bin/dbnames.exe
  --stage ship/bin/qarnith.dll=${QARNITH_SHIP_DIR}/bin/qarnith.dll
  --stage ship/redist/morvane.dll=${QARNITH_SHIP_DIR}/redist/morvane.dll
  --stage ship/redist/dbnsample.dll=${QARNITH_SHIP_DIR}/redist/dbnsample.dll)
function(qarnith_msi_codes version product_out package_out)
  string(UUID product NAMESPACE ${QARNITH_MSI_NAMESPACE} NAME "product ${version}" TYPE SHA1 UPPER)
  string(UUID package NAMESPACE ${QARNITH_MSI_NAMESPACE} NAME "package ${version}" TYPE SHA1 UPPER)
  set(${product_out} ${product} PARENT_SCOPE)
  set(${package_out} ${package} PARENT_SCOPE)
endfunction()
# [STAGE <wxs path>=<file>...] replaces the staged files named.
function(qarnith_msi_command msi version out)
  cmake_parse_arguments(arg "" "" "STAGE" ${ARGN})
  qarnith_msi_codes(${version} product package)
  set(stage ${QARNITH_MSI_STAGE})
  list(TRANSFORM QARNITH_MSI_TABLES PREPEND "--table;" OUTPUT_VARIABLE tables)
  foreach(entry IN LISTS arg_STAGE)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    list(TRANSFORM stage REPLACE "^${name}=.*" "${entry}")
  endforeach()
  set(${out}
    ${QARNITH_HOST_PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_msi.py
      --wixl ${QARNITH_WIXL} --msibuild ${QARNITH_MSIBUILD} --wxs ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qarnith.wxs --out ${msi}
      --epoch ${QARNITH_PACKAGE_EPOCH} --package-code ${package} ${stage}
      ${tables} --queries ${QARNITH_MSI_QUERIES}
      -- -a x86 -D Version=${version} -D ProductCode=${product} -D PackageCode=${package}
    PARENT_SCOPE)
endfunction()

set(QARNITH_MSI ${PROJECT_BINARY_DIR}/packaging/qarnith-${PROJECT_VERSION}.msi)
qarnith_msi_command(${QARNITH_MSI} ${PROJECT_VERSION} msi_command)
# The same command, one argument a line, for tools/package.sh to build the
# installer again from signed binaries.
string(REPLACE ";" "\n" msi_command_lines "${msi_command}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/msi-command.txt "${msi_command_lines}\n")
add_custom_command(OUTPUT ${QARNITH_MSI}
  COMMAND ${msi_command}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qarnith.wxs ${CMAKE_CURRENT_LIST_DIR}/make_msi.py
    ${QARNITH_MSI_TABLES} ${QARNITH_MSI_QUERIES} ${shipped_outputs}
  COMMENT "Building the installer qarnith-${PROJECT_VERSION}.msi")
add_custom_target(qarnith_msi ALL DEPENDS ${QARNITH_MSI})
# The stripped binaries are made by qarnith_ship's rules alone: a second
# target depending on the same files would run those rules at the same
# time in a parallel build and could package a half-written file.
add_dependencies(qarnith_msi qarnith_ship)
