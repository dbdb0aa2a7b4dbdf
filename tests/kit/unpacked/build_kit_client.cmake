# Builds the kit client the plain MinGW way, exactly as the integrator's
# guide writes it: the compiler with the flags pkg-config reads from the
# unpacked kit, then qarnith.dll and redist/ beside the exe.
# -DKIT=<unpacked kit> -DSOURCE=<client.c or .cpp> -DWORK=<folder>
# -DCC=<MinGW gcc or g++> -DSTD=<c99, c++17> -DEXE=<name of the program>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${KIT}/lib/pkgconfig)
# Only the kit: nothing from the machine's own pkg-config folders.
set(ENV{PKG_CONFIG_LIBDIR} ${KIT}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs qarnith
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
foreach(flag IN LISTS flags)
  if(flag MATCHES "^-[IL](.*)" AND NOT CMAKE_MATCH_1 MATCHES "^${KIT}")
    message(FATAL_ERROR "pkg-config points outside the kit: ${flag}")
  endif()
endforeach()
execute_process(COMMAND ${CC} -std=${STD} -Wall -Wextra -Werror ${SOURCE} ${flags} -static -o ${WORK}/${EXE}
  COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${KIT}/bin/qarnith.dll ${KIT}/redist/morvane.dll ${KIT}/redist/dbnsample.dll DESTINATION ${WORK})
