# Fuzz targets. Each is one source that defines LLVMFuzzerTestOneInput, with a corpus folder
# under its module's tests holding seeds/ (small valid inputs) and regressions/ (every input
# that ever found a fault).
# - With LUMORA_FUZZ (clang; scripts/fuzz configures build/fuzz so): <name>, a libFuzzer
#   binary in bin/, listed with its corpus in fuzz_targets.txt for scripts/fuzz.
# - With the tests (any compiler): <name>_replay, the same entry point over a main that feeds
#   it every file of both folders once, registered with CTest as fuzz_corpus/<name>.
option(LUMORA_FUZZ "Build the libFuzzer targets (clang only; see scripts/fuzz)" OFF)
if(LUMORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "LUMORA_FUZZ needs clang (libFuzzer)")
endif()
set_property(GLOBAL PROPERTY LUMORA_FUZZ_TARGETS "")

# lumora_add_fuzz_target(<name> SOURCE <file> CORPUS <folder> LIBS <targets...> [DICT <file>])
function(lumora_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS;DICT" "LIBS" ${ARGN})
  get_filename_component(corpus "${ARG_CORPUS}" ABSOLUTE)
  if(LUMORA_FUZZ)
    add_executable(${name} "${ARG_SOURCE}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(dict "-")
    if(ARG_DICT)
      get_filename_component(dict "${ARG_DICT}" ABSOLUTE)
    endif()
    set_property(GLOBAL APPEND PROPERTY LUMORA_FUZZ_TARGETS "${name} ${corpus} ${dict}")
  endif()
  if(LUMORA_TESTS)
    add_executable(${name}_replay "${ARG_SOURCE}" "${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp"
                                  "${PROJECT_SOURCE_DIR}/cmake/test_environment.cpp")
    set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    lumora_test_code_flags(${name}_replay)
    set_target_properties(${name}_replay PROPERTIES LUMORA_NO_PCH ON)
    target_compile_definitions(${name}_replay PRIVATE
      LUMORA_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMORA_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS})
    add_test(NAME fuzz_corpus/${name} COMMAND ${name}_replay "${corpus}/seeds" "${corpus}/regressions")
    set_tests_properties(fuzz_corpus/${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Writes fuzz_targets.txt: one line per libFuzzer target, "name corpus-folder dictionary|-".
function(lumora_write_fuzz_targets)
  if(NOT LUMORA_FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY LUMORA_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(WRITE "${CMAKE_BINARY_DIR}/fuzz_targets.txt" "${text}\n")
endfunction()
