# Log files in memory, refusing what the real files refuse.
add_library(support_logfile STATIC ${CMAKE_CURRENT_LIST_DIR}/logfile/memory_log_files.cpp)
target_include_directories(support_logfile PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_logfile PUBLIC logfile)
