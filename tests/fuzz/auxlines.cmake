# bandwatch's auxiliary-line reader on arbitrary bytes: refused or read
# within its bounds, never a crash or an unbounded allocation.
lumbex_add_fuzzer(NAME auxlines
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/auxlines_fuzz.cpp
  LIBS bandwatch_core)
