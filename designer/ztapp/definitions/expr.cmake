# Hash table, module expression engine and the variable evaluator.
zt_add_library(zt_defs_expr SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hashtable.cpp
  DEPS zt_services)

zt_add_test(hashtable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hashtable_test.cpp
  DEPS zt_defs_expr
  LABELS core)
