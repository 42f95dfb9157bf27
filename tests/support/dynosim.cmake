# support_dynosim: dynosim as a child process whose pseudo-terminal is made a
# serial port of the test, and a port wrapper that lets tests wait for bytes.
if(TARGET dynosim AND TARGET qtserial)
  add_library(support_dynosim STATIC ${CMAKE_CURRENT_LIST_DIR}/dynosim/running_dynosim.cpp)
  target_include_directories(support_dynosim PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(support_dynosim PUBLIC serial Qt6::Core GTest::gtest)
  target_compile_definitions(support_dynosim PRIVATE DYNOSIM_PATH="$<TARGET_FILE:dynosim>")
  add_dependencies(support_dynosim dynosim)
endif()
