# Tests of the layout model, its file, pins, wires and layout pins.
zt_add_test(layoutmodel_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/layoutpins_test.cpp
  DEPS zt_model_layout zt_services_fakes
  LABELS core)
