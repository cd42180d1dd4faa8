# Tests of module instances.
zt_add_test(instance_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/instance_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/instance_testdefs.cpp
  DEPS zt_model_layout zt_services_fakes
  LABELS core)
# The symbol-address header asks a development environment: the in-process one, where it is built.
if(TARGET instance_test AND TARGET zt_devenv_inproc)
  target_link_libraries(instance_test PRIVATE zt_devenv_inproc)
  target_compile_definitions(instance_test PRIVATE ZT_TEST_INPROC_ENV)
endif()
