# Hash table, module expression engine and the variable evaluator.
zt_add_library(zt_defs_expr SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hashtable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mxelex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mxecompile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mxerun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgexprevaluator.cpp
  DEPS zt_services zt_defs_util)

zt_add_test(hashtable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hashtable_test.cpp
  DEPS zt_defs_expr
  LABELS core)

zt_add_test(mxe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mxe_test.cpp
  DEPS zt_defs_expr
  LABELS core)

zt_add_test(cgexprevaluator_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/cgexprevaluator_test.cpp
  DEPS zt_defs_expr zt_services_fakes
  LABELS core)
