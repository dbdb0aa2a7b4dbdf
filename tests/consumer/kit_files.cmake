# What an installed kit holds, relative to its prefix.
set(QARNITH_KIT_FILES
  bin/qarnith.dll
  include/qarnith.h
  include/dbnames_functions.h
  include/dbnsample.h
  include/morvane_trace.h
  lib/libqarnith.dll.a
  lib/qarnith.lib
  lib/qarnith.def
  lib/cmake/qarnith/qarnithConfig.cmake
  lib/cmake/qarnith/qarnithConfigVersion.cmake
  lib/pkgconfig/qarnith.pc
  redist/morvane.dll
  redist/dbnsample.dll
  README.md
  docs/release-notes.md)
