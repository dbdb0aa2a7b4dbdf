# What the kit holds beside the library's own files: its README, one
# runnable example per way of linking, and the toolchain files the
# examples' commands name.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README.md DESTINATION .)
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/examples/ DESTINATION examples)
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/toolchains/ DESTINATION toolchains)
