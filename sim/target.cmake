# The simulated DSP target (std only), its SPI endpoint and our libi2cbrdg.so.
zt_add_library(zt_sim_target SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/target/simtarget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/target/simspi.cpp)
find_package(Threads REQUIRED)
target_link_libraries(zt_sim_target PUBLIC Threads::Threads)

# The bridge library the SPI tuning library links against; its back end is the endpoint above.
zt_add_library(i2cbrdg SHARED SOURCES ${CMAKE_CURRENT_LIST_DIR}/i2cbrdg/i2cbrdg.cpp)
set_target_properties(i2cbrdg PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZT_DESIGNER_DIR})
install(TARGETS i2cbrdg LIBRARY DESTINATION ${ZT_INSTALL_DESIGNER_DIR})

zt_add_test(sim_target_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/target/tests/simtarget_test.cpp
  DEPS zt_sim_target
  LABELS core)
