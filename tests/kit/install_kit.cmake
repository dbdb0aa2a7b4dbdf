# Installs the build tree into a fresh prefix and checks what arrived.
# -DBUILD=<build tree> -DPREFIX=<prefix>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/kit_files.cmake)
foreach(f IN LISTS QARNITH_KIT_FILES)
  if(NOT EXISTS ${PREFIX}/${f})
    message(SEND_ERROR "not installed: ${f}")
  endif()
endforeach()
