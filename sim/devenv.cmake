# zt-sim, the simulated development environment on the session bus. Its command line and state
# presets are a core library (tested headless); the program itself needs sdbus-c++.
zt_add_library(zt_sim_devenv SOURCES ${CMAKE_CURRENT_LIST_DIR}/devenv/simoptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devenv/siminitial.cpp DEPS zt_devenv_inproc)

# zt-initial-values, which zt-sim --system runs beside itself: a system read with the program's model,
# printed as the values its generated code starts the DSP with. zt-sim itself knows nothing of the model.
add_executable(zt-initial-values ${CMAKE_CURRENT_LIST_DIR}/devenv/initialvalues.cpp)
target_include_directories(zt-initial-values PRIVATE ${PROJECT_SOURCE_DIR}/designer ${PROJECT_SOURCE_DIR})
target_link_libraries(zt-initial-values PRIVATE zt_model zt_services_fakes)
install(TARGETS zt-initial-values RUNTIME DESTINATION ${ZT_INSTALL_DIR})

if(NOT ZT_CORE_ONLY)
  find_package(Threads REQUIRED)
  # The direct connections are served with sd-bus itself (server mode, which sdbus-c++ 1.2 lacks).
  pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  add_executable(zt-sim ${CMAKE_CURRENT_LIST_DIR}/devenv/zt_sim.cpp ${CMAKE_CURRENT_LIST_DIR}/devenv/simdirect.cpp)
  target_link_libraries(zt-sim PRIVATE zt_sim_devenv zt_devenv_dbus SDBusCpp::sdbus-c++ PkgConfig::LIBSYSTEMD
    Threads::Threads)
  add_dependencies(zt-sim zt-initial-values)
  # Installed beside the program, with a "zt-sim" command, so that an installed program can tune
  # without hardware as scripts/run does.
  install(TARGETS zt-sim RUNTIME DESTINATION ${ZT_INSTALL_DIR})
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK \"../${ZT_INSTALL_DIR}/zt-sim\" \"\${bindir}/zt-sim\" SYMBOLIC)
    message(STATUS \"Installing: \${bindir}/zt-sim\")")
endif()

zt_add_test(sim_devenv_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/devenv/tests/simoptions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devenv/tests/siminitial_test.cpp DEPS zt_sim_devenv LABELS core)

# The data-channel tuning library loaded as the program loads it, against zt-sim.
if(NOT ZT_CORE_ONLY AND TARGET zt_tuning_hxl)
  zt_add_test(tuning_hxl_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/devenv/tests/hxl_e2e_test.cpp
    DEPS zt_devenv_dbus zt_sim_target zt_services SDBusCpp::sdbus-c++ ${CMAKE_DL_LIBS} LABELS bus)
  zt_test_needs(tuning_hxl_e2e_test zt_tuning_hxl zt-sim)
endif()

# zt-sim --system under the program: the DSP holds the design values of the system it was started with.
if(NOT ZT_CORE_ONLY AND ZT_TESTS AND TARGET zt_automation)
  zt_add_test(sim_system_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/devenv/tests/system_test.cpp
    DEPS zt_automation SDBusCpp::sdbus-c++ LABELS bus)
  zt_test_needs(sim_system_test Zenthra zt-sim zt_automation_xml)
endif()
