# A tool control that records the texts and keys it is handed.
add_library(support_toolcontrol INTERFACE)
target_include_directories(support_toolcontrol INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(support_toolcontrol INTERFACE toolcontrol)
