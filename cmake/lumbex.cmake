# Helpers shared by every folder's CMakeLists.txt.

# Adds every folder below DIR that has a CMakeLists.txt, at any depth, in
# name order, so that a new library or tool needs no edit of a parent file.
# A folder whose CMakeLists.txt is added this way must not add its own
# subfolders that have one.
function(lumbex_add_subdirectories dir)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(EXISTS ${base}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${base} ${base}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list IN LISTS lists)
    get_filename_component(child ${list} DIRECTORY)
    add_subdirectory(${dir}/${child})
  endforeach()
endfunction()

# lumbex_add_test(NAME name SOURCES ... [LIBS ...] [TIMEOUT seconds] [LABELS ...] [SERIAL])
# One GoogleTest program; each test case becomes a CTest test with a time-out,
# so that a hung wait fails in seconds instead of stalling the run. SERIAL
# runs each case alone, for cases that keep pace with a real-time producer
# and must not share the processors with other tests.
function(lumbex_add_test)
  cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT LUMBEX_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 30)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    LUMBEX_TEST ON)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# lumbex_add_benchmark(NAME name SOURCES ... [LIBS ...])
function(lumbex_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMBEX_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  # `cmake --build <tree> --target benchmarks` builds these and what they
  # run, nothing else (scripts/bench).
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${B_NAME})
endfunction()

# lumbex_add_fuzzer(NAME name SOURCES ... [LIBS ...])
# A libFuzzer target; its seed corpus lives in tests/fuzz/corpus/<name>.
function(lumbex_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMBEX_FUZZ)
    return()
  endif()
  add_executable(fuzz_${F_NAME} ${F_SOURCES})
  set_target_properties(fuzz_${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
