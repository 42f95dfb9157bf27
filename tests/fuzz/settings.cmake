# The settings parser on arbitrary text: reads, writes and the value
# conversions must never crash, and a write must change exactly one entry.
lumbex_add_fuzzer(NAME settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_fuzz.cpp
  LIBS settings)
