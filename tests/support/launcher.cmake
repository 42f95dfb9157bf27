# Recording launcher: starts nothing, records argv, finds only installed names.
add_library(support_launcher STATIC ${CMAKE_CURRENT_LIST_DIR}/recording_launcher.cpp)
target_include_directories(support_launcher PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_launcher PUBLIC launcher)
set_target_properties(support_launcher PROPERTIES AUTOMOC OFF)
