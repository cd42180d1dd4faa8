# The variables of a module definition, read into module variables.
zt_add_library(zt_defs_xmlvars
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xmlmodulevars.cpp
  DEPS zt_defs_xml zt_model_variables)

zt_add_test(defs_xmlvars_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/xmlmodulevars_test.cpp
  DEPS zt_defs_xmlvars zt_services_fakes
  LABELS core)
