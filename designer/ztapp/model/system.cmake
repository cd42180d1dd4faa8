# System manager, system file, development environment link, legacy records and system lifecycle.
set(_d ${CMAKE_CURRENT_LIST_DIR})
# Built once the application utilities (message box, session and folder settings) are in place.
if(NOT EXISTS ${_d}/../definitions/ztutility.h)
  return()
endif()
zt_add_library(zt_model_system
  SOURCES
    ${_d}/systemmgr.cpp
    ${_d}/systemfile.cpp
    ${_d}/systemdevenv.cpp
    ${_d}/systemlifecycle.cpp
    ${_d}/layoutconfigdata.cpp
    ${_d}/decoderdata.cpp
  DEPS zt_services zt_archive zt_defs_xml zt_defs_util zt_devenv)

zt_add_test(model_system_test
  SOURCES
    ${_d}/tests/systemfile_test.cpp
    ${_d}/tests/legacy_test.cpp
    ${_d}/tests/systemmgr_test.cpp
    ${_d}/tests/lifecycle_test.cpp
  DEPS zt_model_system zt_model_variables zt_services_fakes zt_profile
  LABELS core)

if(TARGET zt_devenv_inproc)
  zt_add_test(model_system_devenv_test
    SOURCES ${_d}/tests/devenvlink_test.cpp
    DEPS zt_model_system zt_services_fakes zt_devenv_inproc
    LABELS core)
endif()

# Against the simulator program on the session bus.
if(NOT ZT_CORE_ONLY AND TARGET zt_devenv_dbus AND EXISTS ${PROJECT_SOURCE_DIR}/sim/devenv.cmake)
  zt_add_test(model_system_bus_test
    SOURCES ${_d}/tests/devenvlink_bus_test.cpp
    DEPS zt_model_system zt_services_fakes zt_devenv_dbus SDBusCpp::sdbus-c++
    LABELS bus)
  add_dependencies(model_system_bus_test zt-sim)
endif()
