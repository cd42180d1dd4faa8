# String lists, files and paths, application utilities, dialog and control functions.
set(_d ${CMAKE_CURRENT_LIST_DIR})
zt_add_library(zt_defs_util SOURCES
  ${_d}/resizearray.cpp ${_d}/argcargv.cpp ${_d}/file.cpp ${_d}/filefiofn.cpp
  ${_d}/ztutility.cpp ${_d}/dlgfunctions.cpp
  DEPS zt_services zt_profile)

zt_add_test(defs_util_test
  SOURCES ${_d}/tests/argcargv_test.cpp ${_d}/tests/file_test.cpp
  DEPS zt_defs_util
  LABELS core)

zt_add_test(defs_appfunctions_test
  SOURCES ${_d}/tests/ztutility_test.cpp ${_d}/tests/dlgfunctions_test.cpp
  DEPS zt_defs_util zt_services_fakes
  LABELS core)
