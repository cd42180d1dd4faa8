# The simulated DSP target (std only), its SPI endpoint and our libi2cbrdg.so.
zt_add_library(zt_sim_target SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/target/simtarget.cpp)

zt_add_test(sim_target_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/target/tests/simtarget_test.cpp
  DEPS zt_sim_target
  LABELS core)
