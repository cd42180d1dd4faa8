# Module, platform and decoder definition readers on the XML layer.
zt_add_library(zt_defs_xml
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/xmldata.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xmlmodule.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xmlplatform.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xmldecoder.cpp
  DEPS zt_xml zt_services)

zt_add_test(defs_xml_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/xmldata_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/xmlmodule_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/xmlplatform_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/xmldecoder_test.cpp
  DEPS zt_defs_xml zt_services_fakes
  LABELS core)
