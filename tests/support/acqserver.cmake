# support_acqserver: child processes with their output read line by line, and
# a private runtime and settings directory for acquisition-server tests.
if(TARGET acqserver)
  add_library(support_acqserver STATIC ${CMAKE_CURRENT_LIST_DIR}/acqserver/child.cpp)
  target_include_directories(support_acqserver PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(support_acqserver PUBLIC GTest::gtest)
  target_compile_definitions(support_acqserver PRIVATE LUMBEX_ACQSERVER="$<TARGET_FILE:acqserver>")
  add_dependencies(support_acqserver acqserver)
endif()
