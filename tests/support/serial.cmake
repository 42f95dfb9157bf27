# A serial port in memory: scripted replies, recorded writes, a slow line,
# a device that goes away.
add_library(support_serial STATIC ${CMAKE_CURRENT_LIST_DIR}/serial/fake_serial_link.cpp)
target_include_directories(support_serial PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_serial PUBLIC serial clock)
