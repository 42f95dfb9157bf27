# A sound port that records what it was asked to play, and when.
add_library(support_sound INTERFACE)
target_include_directories(support_sound INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(support_sound INTERFACE sound clock)
