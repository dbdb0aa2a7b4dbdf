# What an installed kit holds, relative to its prefix.
set(QARNITH_KIT_FILES
  bin/qarnith.dll
  include/qarnith.h
  lib/libqarnith.dll.a
  lib/qarnith.lib
  lib/qarnith.def
  lib/cmake/qarnith/qarnithConfig.cmake
  lib/cmake/qarnith/qarnithConfigVersion.cmake
  share/doc/qarnith/README.md
  share/doc/qarnith/release-notes.md)
