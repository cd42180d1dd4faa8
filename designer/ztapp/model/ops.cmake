# Symbol lookup, editing and variable operations, module refresh, inspector hosting and the preset link.
list(APPEND ZT_LAYOUT_OPS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/rwlayoutops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwlayoutvars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rwmodulesymbolinsp.cpp)
list(APPEND ZT_LAYOUT_EXTRA_DEPS zt_profile zt_codegen_router ${CMAKE_DL_LIBS})
# The parts that apply or capture presets need the preset library.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/presets.cmake)
  list(APPEND ZT_LAYOUT_OPS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rwlayoutpresetops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rwlayoutlookup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rwlayoutrefresh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rwlayoutvarenv.cpp)
  list(APPEND ZT_LAYOUT_EXTRA_DEPS zt_model_presets)
endif()
list(APPEND ZT_LAYOUT_TEST_FILES ${CMAKE_CURRENT_LIST_DIR}/ops_tests.cmake)
