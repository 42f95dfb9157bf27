# Scripted dialogs: queued answers, every shown message recorded.
add_library(support_dialogs STATIC ${CMAKE_CURRENT_LIST_DIR}/scripted_dialogs.cpp)
target_include_directories(support_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_dialogs PUBLIC dialogs GTest::gtest)
