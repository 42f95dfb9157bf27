# The scripted acquisition: set-up, blocks, failures and events a test
# scripts; records attach, detach, delivery-mode puts and digital writes.
add_library(support_acquisition STATIC
  ${CMAKE_CURRENT_LIST_DIR}/acquisition/scripted_acquisition.cpp
)
target_include_directories(support_acquisition PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(support_acquisition PUBLIC acquisition)
