# The application folder: dbnames.exe with the library and the two
# components beside it, the way the library and its locator expect them.
# This is the one list of its files; the app's folder, the tests' folders
# and the demo (through app-folder.txt in the build tree) are made from it.
set(QARNITH_APP_FOLDER_TARGETS dbnames qarnith morvane dbnsample)

# qarnith_app_folder(target folder [WITHOUT target...] [DEPENDS ...]): a target
# that copies the folder's files into `folder`, leaving out those named
# after WITHOUT (a test program that stands in for dbnames.exe).
function(qarnith_app_folder target folder)
  cmake_parse_arguments(arg "" "" "WITHOUT;DEPENDS" ${ARGN})
  set(targets ${QARNITH_APP_FOLDER_TARGETS})
  if(arg_WITHOUT)
    list(REMOVE_ITEM targets ${arg_WITHOUT})
  endif()
  set(files)
  foreach(t IN LISTS targets)
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${folder}
    DEPENDS ${targets} ${arg_DEPENDS})
endfunction()

# The file names, for C++ tests: QARNITH_APP_FOLDER_FILES, a list of string
# literals. Written once, into the build tree.
function(qarnith_app_folder_header path)
  set(names)
  foreach(t IN LISTS QARNITH_APP_FOLDER_TARGETS)
    list(APPEND names "\"$<TARGET_FILE_NAME:${t}>\"")
  endforeach()
  list(JOIN names ", " names)
  file(GENERATE OUTPUT ${path} CONTENT
"// Made by cmake/app_folder.cmake: the application folder's files.
#define QARNITH_APP_FOLDER_FILES ${names}
")
endfunction()

# The file names one a line, for scripts (tools/demo.sh).
function(qarnith_app_folder_list path)
  set(names)
  foreach(t IN LISTS QARNITH_APP_FOLDER_TARGETS)
    string(APPEND names "$<TARGET_FILE_NAME:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${path} CONTENT "${names}")
endfunction()
