# Tests of the layout model, its file, pins, wires and layout pins. They need the module instances
# beside the model in the library.
if(ZT_LAYOUT_INSTANCE_SOURCES)
  zt_add_test(layoutmodel_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/layoutpins_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/layoutmodel_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/layoutfile_test.cpp
    DEPS zt_model_layout zt_services_fakes
    LABELS core)
endif()
