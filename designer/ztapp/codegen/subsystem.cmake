# "Generate Subsystem From Layout": the new module's definition, C source and header.
if(NOT TARGET zt_codegen_writers)
  return()
endif()
zt_add_library(zt_codegen_subsystem SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterwritesupermodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterwritesupermoduledef.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgrouterwritesupermodulec.cpp
  DEPS zt_codegen_writers zt_codegen_router zt_model_layout zt_definitions zt_services)

zt_add_test(cgsubsystem_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/cgsubsystem_test.cpp
  DEPS zt_codegen_subsystem zt_services_fakes
  LABELS core)
