# Manual timers: several timers advanced together on one manual clock.
add_library(support_timer STATIC ${CMAKE_CURRENT_LIST_DIR}/timer/manual_timers.cpp)
target_include_directories(support_timer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_timer PUBLIC support_clock)
