# A data-file writer that keeps every call in memory, for recorder tests.
add_library(support_datafile STATIC ${CMAKE_CURRENT_LIST_DIR}/memory_data_file_writer.cpp)
target_include_directories(support_datafile PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_datafile PUBLIC datafile)
