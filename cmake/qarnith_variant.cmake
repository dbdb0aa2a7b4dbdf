# qarnith_variant(<target> OUTPUT_DIRECTORY <dir> ARCHIVE_DIRECTORY <dir>
#                 [COMPILE_OPTIONS <opt>...] [LINK_OPTIONS <opt>...]
#                 [LINK_LIBRARIES <lib>...] [CRT_STARTUP])
# Builds one qarnith.dll from the library's sources: a static library
# <target>_core of the code that tests can also link, and the DLL <target>
# (file name qarnith.dll in the output directory, its import library in
# the archive directory) with the
# entry routine, the identity and the export definition. The options given
# apply to both. The normal build and the hardened build are two calls.
#
# The library needs nothing of the C runtime's start-up code (it has no
# constructors, destructors, thread-local data or imported data), so its
# own DllMain is the DLL's entry point and the start-up code, with all it
# imports, stays out. CRT_STARTUP keeps it, for instrumented code that
# relies on constructors (the stack guard's seed, gcov's counters).

# What the library shares with dbnames (the static library qarnith_shared):
# the search for morvane.dll and the reading of the display setting.
set(QARNITH_SHARED_SOURCES
  ${PROJECT_SOURCE_DIR}/loader/display_list_parse.cpp
  ${PROJECT_SOURCE_DIR}/loader/library_search.cpp
  ${PROJECT_SOURCE_DIR}/loader/path_list_parse.cpp)
set(QARNITH_CORE_SOURCES
  ${QARNITH_SHARED_SOURCES}
  ${PROJECT_SOURCE_DIR}/loader/component.cpp
  ${PROJECT_SOURCE_DIR}/loader/environment.cpp
  ${PROJECT_SOURCE_DIR}/loader/format.cpp
  ${PROJECT_SOURCE_DIR}/loader/locate.cpp
  ${PROJECT_SOURCE_DIR}/loader/report.cpp
  ${PROJECT_SOURCE_DIR}/services/glue.cpp
  ${PROJECT_SOURCE_DIR}/interface/binding.cpp
  ${PROJECT_SOURCE_DIR}/interface/exports.cpp)
# The export definition is made from the function list (interface/).
set(QARNITH_DEF ${PROJECT_BINARY_DIR}/exports/qarnith.def)
# Exported before the list's functions: the library's own entry routine.
set(QARNITH_DEF_LEAD DLLMain@12)
set(QARNITH_DLL_SOURCES
  ${PROJECT_SOURCE_DIR}/interface/entry.cpp
  ${PROJECT_SOURCE_DIR}/interface/identity.cpp
  ${QARNITH_DEF})

# The identity (version resource object and identification header) is made
# once, by the target qarnith_identity (interface/), for every variant.
set(QARNITH_IDENTITY_DIR ${PROJECT_BINARY_DIR}/identity)
set(QARNITH_IDENTITY_OBJ ${QARNITH_IDENTITY_DIR}/version.o)
set(QARNITH_IDENTITY_HEADER ${QARNITH_IDENTITY_DIR}/identity.h)

function(qarnith_variant target)
  cmake_parse_arguments(arg "CRT_STARTUP" "OUTPUT_DIRECTORY;ARCHIVE_DIRECTORY" "COMPILE_OPTIONS;LINK_OPTIONS;LINK_LIBRARIES" ${ARGN})
  if(NOT arg_OUTPUT_DIRECTORY OR NOT arg_ARCHIVE_DIRECTORY)
    message(FATAL_ERROR "qarnith_variant(${target}): OUTPUT_DIRECTORY and ARCHIVE_DIRECTORY are required")
  endif()

  add_library(${target}_core STATIC ${QARNITH_CORE_SOURCES})
  target_include_directories(${target}_core PUBLIC
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/loader
    ${PROJECT_SOURCE_DIR}/services
    ${PROJECT_SOURCE_DIR}/interface)
  target_link_libraries(${target}_core PUBLIC qarnith_options)
  # No exceptions pass through the library, so no unwind tables either.
  set(lean -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables)
  target_compile_options(${target}_core PRIVATE ${lean} ${arg_COMPILE_OPTIONS})

  set_source_files_properties(${QARNITH_IDENTITY_OBJ} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  set_source_files_properties(${QARNITH_DEF} PROPERTIES GENERATED TRUE)
  add_library(${target} SHARED ${QARNITH_DLL_SOURCES} ${QARNITH_IDENTITY_OBJ})
  add_dependencies(${target} qarnith_identity qarnith_def)
  target_include_directories(${target} PRIVATE ${QARNITH_IDENTITY_DIR})
  target_compile_options(${target} PRIVATE ${lean} ${arg_COMPILE_OPTIONS})
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${target}_core -Wl,--no-whole-archive
    ${arg_LINK_LIBRARIES})
  # Relocatable, with DEP.
  target_link_options(${target} PRIVATE -Wl,--dynamicbase -Wl,--nxcompat ${arg_LINK_OPTIONS})
  if(NOT arg_CRT_STARTUP)
    target_link_options(${target} PRIVATE -nostartfiles -Wl,--entry,_DllMain@12)
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME qarnith
    RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
    ARCHIVE_OUTPUT_DIRECTORY ${arg_ARCHIVE_DIRECTORY})
endfunction()
