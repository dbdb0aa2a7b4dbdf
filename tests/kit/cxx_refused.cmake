# A C++ project on the kit's clang-msvc-i686.cmake stops at project() with
# the message that names the cause; a C project on it configures.
# -DKIT -DWORK -DGENERATOR
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(failures 0)
foreach(case "cxx|CXX|1" "c_and_cxx|C CXX|1" "c|C|0")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 languages)
  list(GET case 2 refused)
  file(WRITE ${WORK}/${name}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.21)\nproject(refused LANGUAGES ${languages})\nfind_package(qarnith 8 REQUIRED)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/${name} -B ${WORK}/${name}/build -G ${GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${KIT}/toolchains/clang-msvc-i686.cmake -DCMAKE_PREFIX_PATH=${KIT}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " said "${out}")
  if(refused AND NOT (failed AND said MATCHES "clang-msvc-i686.cmake serves C only: this machine has no C\\+\\+ library"))
    message("FAIL: ${name}: not stopped with the cause:\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT refused AND failed)
    message("FAIL: ${name}: refused:\n${out}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok: ${name}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} cases failed")
endif()
