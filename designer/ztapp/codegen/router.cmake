# Buffer router over a small graph interface, and the banner of generated files.
zt_add_library(zt_codegen_router SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cgrouter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterbanner.cpp
  DEPS zt_services)

zt_add_test(cgrouter_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/routertestgraph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cgrouter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cgrouter_oracle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cgrouterbanner_test.cpp
  DEPS zt_codegen_router
  LABELS core)
