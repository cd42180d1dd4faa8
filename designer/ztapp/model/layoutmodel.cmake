# The layout model, the layout file, module pins, wires and layout pins.
list(APPEND ZT_LAYOUT_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/rwlayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwlayoutfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwmoduleiopin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwmodulelink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwlayoutiopin.cpp)
list(APPEND ZT_LAYOUT_TEST_FILES ${CMAKE_CURRENT_LIST_DIR}/layoutmodel_tests.cmake)
