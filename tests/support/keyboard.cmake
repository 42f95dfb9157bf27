# A key state whose held keys the test sets.
add_library(support_keyboard INTERFACE)
target_include_directories(support_keyboard INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(support_keyboard INTERFACE keyboard)
