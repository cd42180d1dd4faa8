# Helpers shared by every library folder.
#
# zt_add_library(NAME [SHARED] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   A library whose headers are included as "platform/xml/xmldoc.h", "ztapp/model/layout/rwlayout.h", ...
# zt_add_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [ARGS ...])
#   A GoogleTest program registered with CTest (run with ARGS). LABELS "core" marks tests of the headless
#   core, which the sanitizer build also runs; "bus" marks tests that need the D-Bus session bus.
# zt_add_test_part(NAME PART [ARGS ...] [ENV ...])
#   One more CTest entry, NAME_PART, running the program of test NAME with ARGS and ENV (VAR=value) added
#   to its environment: a long program is split into parts that run side by side.

function(zt_add_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/designer ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

set(ZT_TEST_ENVIRONMENT "ZT_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZT_BIN_DIR=${ZT_BIN_DIR};QT_QPA_PLATFORM=offscreen")

function(zt_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/designer ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} ${A_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ZT_TEST_ENVIRONMENT}" TIMEOUT 600)
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

function(zt_add_test_part name part)
  cmake_parse_arguments(A "" "" "ARGS;ENV" ${ARGN})
  add_test(NAME ${name}_${part} COMMAND ${name} ${A_ARGS})
  get_test_property(${name} LABELS labels)
  set(environment ${ZT_TEST_ENVIRONMENT} ${A_ENV})
  set_tests_properties(${name}_${part} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
  if(labels)
    set_tests_properties(${name}_${part} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# zt_add_test and zt_add_test_part are no-ops when ZT_TESTS is off (the fuzz build).
if(NOT ZT_TESTS)
  function(zt_add_test name)
  endfunction()
  function(zt_add_test_part name part)
  endfunction()
endif()

# zt_add_fuzzer(NAME SOURCES ... DEPS ...): a libFuzzer program build-fuzz/fuzz/fuzz_NAME, only when ZT_FUZZ.
# scripts/test runs each one briefly, on fuzz/corpus/NAME when that folder exists.
function(zt_add_fuzzer name)
  if(NOT ZT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# zt_add_bench(NAME SOURCES ... DEPS ...): a Google Benchmark program build/bench/NAME (never run by CI).
function(zt_add_bench name)
  if(NOT ZT_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# zt_test_needs(TEST TARGET ...): the test program needs these targets built before it runs (programs it
# starts, libraries it loads). Nothing happens when the test is not built (ZT_TESTS off).
function(zt_test_needs test)
  if(TARGET ${test})
    add_dependencies(${test} ${ARGN})
  endif()
endfunction()
