lumbex_add_fuzzer(NAME substitution SOURCES ${CMAKE_CURRENT_LIST_DIR}/substitution_fuzz.cpp
  LIBS expr evaluator)
