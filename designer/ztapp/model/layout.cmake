# The layout model and its diagram classes: one library, since the model and its module instances use
# each other. Two files list its parts:
#   layoutmodel.cmake  the model, the layout file, module pins, wires, layout pins   (sets ZT_LAYOUT_MODEL_SOURCES)
#   instance.cmake     module instances: pins and geometry, environment, code pieces (sets ZT_LAYOUT_INSTANCE_SOURCES)
#   ops.cmake          symbol lookup, editing and variable operations, module refresh, inspector hosting
#                      (sets ZT_LAYOUT_OPS_SOURCES; may add link dependencies to ZT_LAYOUT_EXTRA_DEPS)
# Each file also registers its own tests after the library exists (ZT_LAYOUT_TESTS_HOOKS: a list of
# files included once zt_model_layout is defined).
set(ZT_LAYOUT_MODEL_SOURCES "")
set(ZT_LAYOUT_INSTANCE_SOURCES "")
set(ZT_LAYOUT_OPS_SOURCES "")
set(ZT_LAYOUT_EXTRA_DEPS "")
set(ZT_LAYOUT_TEST_FILES "")
include(${CMAKE_CURRENT_LIST_DIR}/layoutmodel.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/instance.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/ops.cmake OPTIONAL)
if(ZT_LAYOUT_MODEL_SOURCES OR ZT_LAYOUT_INSTANCE_SOURCES)
  zt_add_library(zt_model_layout
    SOURCES ${ZT_LAYOUT_MODEL_SOURCES} ${ZT_LAYOUT_INSTANCE_SOURCES} ${ZT_LAYOUT_OPS_SOURCES}
    DEPS zt_services zt_archive zt_diagram zt_definitions zt_model_variables zt_model_system
         ${ZT_LAYOUT_EXTRA_DEPS})
  foreach(f IN LISTS ZT_LAYOUT_TEST_FILES)
    include(${f})
  endforeach()
endif()
