# What $<TARGET_RUNTIME_DLLS> lists for a program of the package, by the
# choice of implementation component, and that such a program links:
#   unset                      qarnith.dll, morvane.dll, dbnsample.dll
#   QARNITH_COMPONENT=<dll>    qarnith.dll, morvane.dll, that DLL
#   QARNITH_COMPONENT=NONE     qarnith.dll, morvane.dll
#   a DLL that is not there    find_package fails, naming it
# -DPREFIX -DSOURCE -DWORK -DTOOLCHAIN -DGENERATOR
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/own)
file(COPY_FILE ${PREFIX}/redist/dbnsample.dll ${WORK}/own/names_db.dll)
set(failures 0)
foreach(case "default||qarnith.dll,morvane.dll,dbnsample.dll"
             "own|${WORK}/own/names_db.dll|qarnith.dll,morvane.dll,names_db.dll"
             "none|NONE|qarnith.dll,morvane.dll"
             "missing|${WORK}/own/absent.dll|")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 component)
  list(GET case 2 wanted)
  string(REPLACE "," ";" wanted "${wanted}")
  set(options "")
  if(component)
    set(options -DQARNITH_COMPONENT=${component})
  endif()
  set(build ${WORK}/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${PREFIX} ${options}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT wanted)
    # CMake wraps the package's message: read it as one line.
    string(REGEX REPLACE "[ \n]+" " " said "${out}")
    if(NOT failed OR NOT said MATCHES "QARNITH_COMPONENT names, [^ ]*/absent\\.dll, is missing")
      message("FAIL: ${name}: the configuration did not fail naming the missing component:\n${out}")
      math(EXPR failures "${failures} + 1")
    else()
      message("ok: ${name}: find_package failed, naming the missing DLL")
    endif()
    continue()
  endif()
  if(failed)
    message("FAIL: ${name}: the configuration failed:\n${out}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(STRINGS ${build}/runtime_dlls.txt listed)
  set(names "")
  foreach(path IN LISTS listed)
    get_filename_component(file ${path} NAME)
    list(APPEND names ${file})
  endforeach()
  if(failed)
    message("FAIL: ${name}: the program did not link:\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT names STREQUAL wanted)
    message("FAIL: ${name}: the runtime DLLs are ${names}, not ${wanted}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok: ${name}: ${names}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} cases failed")
endif()
