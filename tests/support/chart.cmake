# A chart that keeps every call and appended block, for tool tests.
add_library(support_chart STATIC ${CMAKE_CURRENT_LIST_DIR}/recording_chart.cpp)
target_include_directories(support_chart PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_chart PUBLIC chart)
