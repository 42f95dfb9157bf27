# The manual clock: time moves only when a test advances it.
add_library(support_clock INTERFACE)
target_include_directories(support_clock INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(support_clock INTERFACE clock)
