# Module instances: building, record, pins and geometry, expression environment, code pieces.
list(APPEND ZT_LAYOUT_INSTANCE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/rwmodulesymbol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwmodulesymbolpins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwmodulesymbolenv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwmodulesymbolcode.cpp)
list(APPEND ZT_LAYOUT_TEST_FILES ${CMAKE_CURRENT_LIST_DIR}/instance_tests.cmake)
