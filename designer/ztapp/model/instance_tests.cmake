# Tests of module instances.
zt_add_test(instance_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/instance_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/instance_testdefs.cpp
  DEPS zt_model_layout zt_services_fakes
  LABELS core)
