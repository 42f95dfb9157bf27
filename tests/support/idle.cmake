# Ports that do nothing (timers that never fire, silence, no dialogs), for
# benchmarks that drive a core's cycle by hand.
add_library(support_idle INTERFACE)
target_include_directories(support_idle INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(support_idle INTERFACE clock sound dialogs)
