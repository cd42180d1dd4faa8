# Presets: the in-memory model, the preset file reader and writer, applying and capturing.
zt_add_library(zt_model_presets SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/presetmgr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presetparse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presetapply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presetfolder.cpp
  DEPS zt_services zt_defs_util zt_defs_expr zt_model_variables)

zt_add_test(presetmgr_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/presetfile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/presetapply_test.cpp
  DEPS zt_model_presets zt_services_fakes
  LABELS core)
