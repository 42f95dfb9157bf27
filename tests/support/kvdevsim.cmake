# support_kvdevsim: starts the simulated device (kvdevsim) as a child process
# in a private runtime directory, for tests of the device side and of kvlink.
if(TARGET kvdevsim)
  add_library(support_kvdevsim STATIC ${CMAKE_CURRENT_LIST_DIR}/kvdevsim/running_device.cpp)
  target_include_directories(support_kvdevsim PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(support_kvdevsim PRIVATE KVDEVSIM_PATH="$<TARGET_FILE:kvdevsim>")
  add_dependencies(support_kvdevsim kvdevsim)
endif()
