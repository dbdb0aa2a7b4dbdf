# Builds the client the MSVC way, with no C runtime: clang for
# i686-pc-windows-msvc, an import library for kernel32 made by llvm-dlltool,
# lld-link against the kit's qarnith.lib; puts the kit's DLL beside it.
# -DCLANG -DLLD_LINK -DDLLTOOL -DSOURCE=<folder of client.c> -DPREFIX -DWORK
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${DLLTOOL} -m i386 -k -d ${SOURCE}/kernel32.def -l ${WORK}/kernel32.lib
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CLANG} --target=i686-pc-windows-msvc -std=c99 -O1
    -ffreestanding -fno-stack-protector -mno-stack-arg-probe -Wall -Wextra -Werror
    -I${PREFIX}/include -c ${SOURCE}/client.c -o ${WORK}/client.obj
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${LLD_LINK} /nologo /subsystem:console /entry:Start /nodefaultlib
    /out:${WORK}/client.exe ${WORK}/client.obj ${PREFIX}/lib/qarnith.lib ${WORK}/kernel32.lib
  COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${PREFIX}/bin/qarnith.dll DESTINATION ${WORK})
