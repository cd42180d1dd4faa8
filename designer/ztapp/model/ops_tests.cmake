# Tests of the layout operations, symbol lookup, module refresh and inspector hosting. The test
# inspector plug-in lands in its own folder as "<ID>.so", the way the program finds plug-ins.
# They build on the module instances and the layout test fixture.
if(ZT_TESTS AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/instance.cmake AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/layouttestutil.h)
  add_library(zt_test_inspector SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/testinspector.cpp)
  target_include_directories(zt_test_inspector PRIVATE ${PROJECT_SOURCE_DIR}/designer)
  set_target_properties(zt_test_inspector PROPERTIES
    PREFIX "" OUTPUT_NAME "Zenthra.TestInspector" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/inspectors)
  set(ZT_OPS_TEST_SOURCES "")
  foreach(t layoutops inspectorhost symbollookup modulerefresh)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/${t}_test.cpp)
      list(APPEND ZT_OPS_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${t}_test.cpp)
    endif()
  endforeach()
  zt_add_test(layoutops_test
    SOURCES ${ZT_OPS_TEST_SOURCES}
    DEPS zt_model_layout zt_services_fakes zt_devenv_inproc ${CMAKE_DL_LIBS}
    LABELS core)
  add_dependencies(layoutops_test zt_test_inspector)
  target_compile_definitions(layoutops_test PRIVATE ZT_TEST_INSPECTOR_DIR="${CMAKE_BINARY_DIR}/tests/inspectors")
endif()
