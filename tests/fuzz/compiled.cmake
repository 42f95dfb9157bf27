# Expressions as typed, compiled and evaluated against the text path
# (substitute, then evaluate): both must give the same value bit for bit, or
# both fail.
lumbex_add_fuzzer(NAME compiled SOURCES ${CMAKE_CURRENT_LIST_DIR}/compiled_fuzz.cpp
  LIBS expr evaluator)
