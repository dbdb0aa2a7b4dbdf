# Export definitions made from the two function lists at build time, so a
# component or double exports exactly the list, less what it names.
#
# qarnith_export_def(OUTPUT file LIBRARY name LIST dbnames|services
#                    [OMIT names...] [EXTRA name@bytes...] [DECORATED]
#                    [ALL_FORMS [LEAD name@bytes...]] [TARGET target])
#   Writes `file`: every function of the list but the omitted ones, under
#   its plain name (or with DECORATED as _name@bytes), bound to its stdcall
#   symbol name@bytes; then each EXTRA function, a component's own beyond
#   the list, under its plain name. With ALL_FORMS, each entry point (the
#   LEAD ones, then the list's) under all four names (_name@bytes, _name,
#   name, name@bytes) at fixed ordinals, one block of ordinals per form:
#   the interface library's published table. An omitted name the list
#   lacks fails the build. With TARGET, the test exports_<target> checks
#   the built DLL's export table against the list less the omitted names
#   (cmake/check_exports.py).
# qarnith_export_rows(list variable)
#   Sets `variable` to the file of the list's rows (one
#   "qarnith_export_row NAME BYTES" each), made by the cross preprocessor.
set(QARNITH_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(qarnith_export_rows list variable)
  if(list STREQUAL "dbnames")
    set(header ${PROJECT_SOURCE_DIR}/kit/include/dbnames_functions.h)
    set(macro DBNAMES_FUNCTIONS)
  elseif(list STREQUAL "services")
    set(header ${PROJECT_SOURCE_DIR}/lists/services_functions.h)
    set(macro SERVICES_FUNCTIONS)
  else()
    message(FATAL_ERROR "qarnith_export_rows: no list ${list}")
  endif()
  set(rows ${CMAKE_BINARY_DIR}/exports/${list}.rows)
  get_property(made GLOBAL PROPERTY qarnith_export_rows_${list})
  if(NOT made)
    # One rule for the rows of a list, however many directories use them.
    set_property(GLOBAL PROPERTY qarnith_export_rows_${list} ON)
    add_custom_command(OUTPUT ${rows}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/exports
      COMMAND ${CMAKE_C_COMPILER} -E -P -x c -I${PROJECT_SOURCE_DIR}/kit/include -include ${header}
              -DQARNITH_LIST=${macro} ${QARNITH_EXPORTS_DIR}/export_rows.c -o ${rows}
      DEPENDS ${header} ${QARNITH_EXPORTS_DIR}/export_rows.c
      COMMENT "Reading the ${list} function list"
      VERBATIM)
    add_custom_target(qarnith_export_rows_${list} DEPENDS ${rows})
  endif()
  set(${variable} ${rows} PARENT_SCOPE)
endfunction()

function(qarnith_export_def)
  cmake_parse_arguments(arg "DECORATED;ALL_FORMS" "OUTPUT;LIBRARY;LIST;TARGET" "OMIT;EXTRA;LEAD" ${ARGN})
  if(NOT arg_OUTPUT OR NOT arg_LIBRARY OR NOT arg_LIST)
    message(FATAL_ERROR "qarnith_export_def: OUTPUT, LIBRARY and LIST are needed")
  endif()
  qarnith_export_rows(${arg_LIST} rows)
  if(arg_ALL_FORMS)
    set(decorated ALL)
  elseif(arg_DECORATED)
    set(decorated ON)
  else()
    set(decorated OFF)
  endif()
  list(JOIN arg_OMIT "," omit)
  list(JOIN arg_EXTRA "," extra)
  list(JOIN arg_LEAD "," lead)
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DROWS=${rows} -DOUTPUT=${arg_OUTPUT} -DLIBRARY=${arg_LIBRARY}
            -DOMIT=${omit} -DEXTRA=${extra} -DDECORATED=${arg_DECORATED}
            -DALL_FORMS=${arg_ALL_FORMS} -DLEAD=${lead} -P ${QARNITH_EXPORTS_DIR}/write_def.cmake
    DEPENDS ${rows} qarnith_export_rows_${arg_LIST} ${QARNITH_EXPORTS_DIR}/write_def.cmake
    COMMENT "Writing ${arg_LIBRARY}'s export definition"
    VERBATIM)
  if(arg_TARGET AND QARNITH_TESTS)
    qarnith_check_exports(exports_${arg_TARGET} ${arg_TARGET} ${arg_LIST} ${decorated} ${arg_OMIT}
      EXTRA ${arg_EXTRA} LEAD ${arg_LEAD})
  endif()
endfunction()

# qarnith_check_exports(test target list decorated [omitted names...]
#                       [EXTRA name@bytes...] [LEAD name@bytes...]): the
# test `test` passes when the built `target` exports the list less those,
# and the extra ones. `decorated` is ON, OFF or ALL (the four names at
# their ordinals, the LEAD entry points first).
function(qarnith_check_exports test target list decorated)
  cmake_parse_arguments(chk "" "" "EXTRA;LEAD" ${ARGN})
  set(extra "")
  foreach(e IN LISTS chk_EXTRA)
    string(REGEX REPLACE "@[0-9]+$" "" e "${e}")
    list(APPEND extra ${e})
  endforeach()
  qarnith_export_rows(${list} rows)
  set(form "")
  if(decorated STREQUAL "ALL")
    set(form --all-forms --lead ${chk_LEAD})
  elseif(decorated)
    set(form --decorated)
  endif()
  add_test(NAME ${test}
    COMMAND ${QARNITH_HOST_PYTHON} ${QARNITH_EXPORTS_DIR}/check_exports.py $<TARGET_FILE:${target}>
            --rows ${rows} ${form} --omit ${chk_UNPARSED_ARGUMENTS} --extra ${extra})
endfunction()
