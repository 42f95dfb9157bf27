# The widget tests' application (one, offscreen, made on first use) and
# their probes: find a named child, click a button, type into a box.
if(LUMBEX_WIDGETS)
  add_library(support_qtapp STATIC ${CMAKE_CURRENT_LIST_DIR}/qtapp/offscreen_app.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/qtapp/widget_probe.cpp)
  target_include_directories(support_qtapp PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(support_qtapp PUBLIC Qt6::Widgets Qt6::Test GTest::gtest)
  set_target_properties(support_qtapp PROPERTIES AUTOMOC OFF)
endif()
