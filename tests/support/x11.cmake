# A private virtual X server (Xvfb) for tests of the X11 pieces.
add_library(support_x11 STATIC ${CMAKE_CURRENT_LIST_DIR}/x11/virtual_server.cpp)
target_include_directories(support_x11 PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(support_x11 PROPERTIES AUTOMOC OFF)
