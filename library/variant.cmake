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

function(qarnith_variant target)
  cmake_parse_arguments(arg "CRT_STARTUP" "OUTPUT_DIRECTORY;ARCHIVE_DIRECTORY" "COMPILE_OPTIONS;LINK_OPTIONS;LINK_LIBRARIES" ${ARGN})
  if(NOT arg_OUTPUT_DIRECTORY OR NOT arg_ARCHIVE_DIRECTORY)
    message(FATAL_ERROR "qarnith_variant(${target}): OUTPUT_DIRECTORY and ARCHIVE_DIRECTORY are required")
  endif()

  add_library(${target}_core STATIC ${QARNITH_CORE_SOURCES})
  target_include_directories(${target}_core PUBLIC ${QARNITH_SOURCE_DIR})
  target_link_libraries(${target}_core PUBLIC qarnith_lists qarnith_options)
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
