# A small SMTP server on the loopback address for the e-mail agent's tests,
# with STARTTLS on OpenSSL.
find_package(OpenSSL REQUIRED)
add_library(support_smtp STATIC ${CMAKE_CURRENT_LIST_DIR}/smtp/loopback_smtp_server.cpp)
target_include_directories(support_smtp PUBLIC ${PROJECT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(support_smtp PUBLIC Threads::Threads PRIVATE OpenSSL::SSL OpenSSL::Crypto)
set_target_properties(support_smtp PROPERTIES AUTOMOC OFF)
