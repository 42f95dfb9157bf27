# The dynamometer's reply parser on arbitrary bytes delivered in arbitrary
# pieces: it never fails, its buffers stay bounded, and every block gets 1 to
# 200 finite readings.
lumbex_add_fuzzer(NAME dynoreply
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dynoreply_fuzz.cpp
  LIBS dynamometer_core)
