# Test and benchmark helpers shared by every module.
if(LUMORA_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  include(GoogleTest)
endif()

# Each test binary runs as LUMORA_TEST_SHARDS CTest tests, GoogleTest shards of its cases, so a
# run starts a few sanitized processes per binary instead of one per case. With
# LUMORA_TEST_PER_CASE every case is its own CTest test (handy for ctest -R on one case).
set(LUMORA_TEST_SHARDS 4 CACHE STRING "CTest tests per test binary (GoogleTest shards)")
option(LUMORA_TEST_PER_CASE "Register every test case with CTest" OFF)
# Test sources compile in batches (one translation unit per batch): the GoogleTest and Qt headers
# are parsed once per batch instead of once per file. A file that cannot share a translation unit
# sets SKIP_UNITY_BUILD_INCLUSION.
option(LUMORA_UNITY_TESTS "Compile test sources in unity batches" ON)
set(LUMORA_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch")
# Test and benchmark code compiles lean: line tables only, and without UBSan's null and
# alignment checks, which instrument every pointer use and more than double the code generated
# for test bodies. The libraries under test keep full debug information and every check.
option(LUMORA_LEAN_TEST_CODE "Compile test and benchmark code with line tables and lighter UBSan" ON)

# Marks a target as test code (its family of precompiled headers) and gives it the test flags.
function(lumora_test_code_flags target)
  set_target_properties(${target} PROPERTIES LUMORA_TEST_CODE ON)
  if(LUMORA_LEAN_TEST_CODE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g1>)
    if(LUMORA_SANITIZE)
      target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment)
    endif()
  endif()
endfunction()

# lumora_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [ONE_PROCESS]
#                 [XVFB])
# Builds a GoogleTest binary and registers it with CTest. ONE_PROCESS registers the binary as
# one CTest test, for cases that share costly process-wide set-up. XVFB runs it as one test on
# the xcb platform inside a private Xvfb display (skipped when Xvfb is not installed).
function(lumora_add_test name)
  if(NOT LUMORA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "ONE_PROCESS;XVFB" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/cmake/test_environment.cpp")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  lumora_test_code_flags(${name})
  target_compile_definitions(${name} PRIVATE
    LUMORA_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMORA_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(LUMORA_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${LUMORA_UNITY_BATCH})
    set_source_files_properties("${PROJECT_SOURCE_DIR}/cmake/test_environment.cpp"
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  set(properties "")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/scripts/tests/xvfb_run"
                                  $<TARGET_FILE:${name}> --gtest_brief=1)
    # One process walks every page change in both themes: minutes on a loaded two-core machine.
    set_tests_properties(${name} PROPERTIES TIMEOUT 1500 SKIP_RETURN_CODE 77 ${properties})
    return()
  endif()
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ${properties})
    return()
  endif()
  if(LUMORA_TEST_PER_CASE)
    # The environment comes from test_environment.cpp: discovery runs the binary without the
    # test properties.
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300 ${properties})
    return()
  endif()
  math(EXPR last "${LUMORA_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test "${name}/${shard}")
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES TIMEOUT 900 ${properties}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${LUMORA_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# lumora_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# Built with the tests, never run by CTest.
function(lumora_add_benchmark name)
  if(NOT LUMORA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  lumora_test_code_flags(${name})
  # A benchmark is a unit or two: loading the test family's header costs it more than it saves.
  set_target_properties(${name} PROPERTIES LUMORA_NO_PCH ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
