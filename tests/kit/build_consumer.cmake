# Configures and builds the client project afresh against one kit prefix,
# and checks that find_package took the package from that prefix.
# -DSOURCE -DWORK -DPREFIX -DTOOLCHAIN -DGENERATOR
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release
  COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${WORK}/CMakeCache.txt found REGEX "^qarnith_DIR:")
string(REGEX REPLACE "^[^=]*=" "" found "${found}")
file(REAL_PATH "${PREFIX}/lib/cmake/qarnith" wanted)
file(REAL_PATH "${found}" found)
if(NOT found STREQUAL wanted)
  message(FATAL_ERROR "find_package took the package from ${found}, not ${wanted}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} COMMAND_ERROR_IS_FATAL ANY)
