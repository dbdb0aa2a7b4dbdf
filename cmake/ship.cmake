# The shipped binaries (QARNITH_SHIPPED, set in install.cmake), each with
# the oldest Windows it runs on written into its PE header, stripped into
# <build>/ship with its debug information in <build>/symbols, linked by
# debuglink. Included by install.cmake, after the components and programs
# are added.

set(shipped_outputs "")
foreach(row IN LISTS QARNITH_SHIPPED)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 target)
  list(GET row 1 folder)
  list(GET row 2 file)
  list(GET row 3 windows)
  string(REPLACE "." ";" windows_parts "${windows}")
  list(GET windows_parts 0 major)
  list(GET windows_parts 1 minor)
  # Both the operating-system and the subsystem version: the loader of an
  # older Windows refuses an image whose subsystem version is above its own.
  target_link_options(${target} PRIVATE
    -Wl,--major-os-version,${major} -Wl,--minor-os-version,${minor}
    -Wl,--major-subsystem-version,${major} -Wl,--minor-subsystem-version,${minor})

  if(folder STREQUAL "-")
    set(folder bin)
    set(in_kit FALSE)
  else()
    set(in_kit TRUE)
  endif()
  set(stripped ${QARNITH_SHIP_DIR}/${folder}/${file})
  set(debug ${QARNITH_SYMBOLS_DIR}/${folder}/${file}.debug)
  # objcopy writes the current time into a PE header unless
  # SOURCE_DATE_EPOCH is set; 0 keeps the linker's empty stamp.
  add_custom_command(OUTPUT ${stripped} ${debug}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QARNITH_SHIP_DIR}/${folder} ${QARNITH_SYMBOLS_DIR}/${folder}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug} $<TARGET_FILE:${target}> ${stripped}
    DEPENDS ${target}
    COMMENT "Stripping ${file}, its debug information into ${file}.debug")
  list(APPEND shipped_outputs ${stripped} ${debug})

  if(in_kit)
    install(PROGRAMS ${stripped} DESTINATION ${folder})
  endif()
  # The symbols cover the installer's binaries too.
  install(FILES ${debug} DESTINATION ${folder} COMPONENT symbols EXCLUDE_FROM_ALL)
endforeach()

# The application folder as shipped: the application folder's files
# (cmake/app_folder.cmake), each the stripped file above, side by side as
# the installer lays them out, their debug files in <build>/symbols.
# <build>/app holds the same unstripped, for the tests and debugging.
include(${PROJECT_SOURCE_DIR}/cmake/app_folder.cmake)
set(QARNITH_SHIP_APP_DIR ${QARNITH_SHIP_DIR}/app CACHE INTERNAL "the application folder as shipped")
set(app_copies "")
foreach(target IN LISTS QARNITH_APP_FOLDER_TARGETS)
  set(found "")
  foreach(row IN LISTS QARNITH_SHIPPED)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 shipped_target)
    if(shipped_target STREQUAL target)
      list(GET row 1 folder)
      list(GET row 2 file)
      if(folder STREQUAL "-")
        set(folder bin)
      endif()
      set(found ${QARNITH_SHIP_DIR}/${folder}/${file})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${target} is in the application folder but not among the shipped binaries")
  endif()
  get_filename_component(file ${found} NAME)
  add_custom_command(OUTPUT ${QARNITH_SHIP_APP_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QARNITH_SHIP_APP_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${found} ${QARNITH_SHIP_APP_DIR}/${file}
    DEPENDS ${found}
    COMMENT "The shipped application folder: ${file}")
  list(APPEND app_copies ${QARNITH_SHIP_APP_DIR}/${file})
endforeach()
add_custom_target(qarnith_ship ALL DEPENDS ${shipped_outputs} ${app_copies})
# What the install takes from the build beside the binaries: the kit's
# qarnith.h (tools/package.sh builds qarnith_ship, then installs).
add_dependencies(qarnith_ship qarnith_kit_header)


include(${PROJECT_SOURCE_DIR}/packaging/msi.cmake)
