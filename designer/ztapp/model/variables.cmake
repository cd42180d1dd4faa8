# Module variables: storage and layout record, expressions, access on the DSP, code pieces.
zt_add_library(zt_model_variables SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/modulevariable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulevarrecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulevarexpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulevarevalbridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulevardsp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulevarcode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulevarfract.cpp
  DEPS zt_services zt_archive zt_defs_expr zt_defs_util)

zt_add_test(modulevariable_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/modulevariable_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/modulevarcode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/modulevarrecord_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/modulevardsp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/modulevarexpr_test.cpp
  DEPS zt_model_variables zt_services_fakes
  LABELS core)
