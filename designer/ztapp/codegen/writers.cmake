# Generation driver, layout C file, presets C file, layouts header and command files.
if(NOT TARGET zt_codegen_router OR NOT TARGET zt_model_layout OR NOT TARGET zt_model_presets)
  return()
endif()
zt_add_library(zt_codegen_writers SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterentry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterentrygraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterwriteconfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterwriteconfigpresets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterwriteglobalfiles.cpp
  DEPS zt_codegen_router zt_model_layout zt_model_presets zt_model_system zt_defs_util zt_defs_xml zt_services)

zt_add_test(cgwriters_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/cgwriters_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cgwriterfiles_test.cpp
  DEPS zt_codegen_writers zt_services_fakes
  LABELS core)
