# A throw-away settings directory for tests of anything that reads or writes
# settings files.
add_library(support_settings STATIC ${CMAKE_CURRENT_LIST_DIR}/temp_settings_dir.cpp)
target_include_directories(support_settings PUBLIC ${PROJECT_SOURCE_DIR})
