lumbex_add_fuzzer(NAME evaluator SOURCES ${CMAKE_CURRENT_LIST_DIR}/evaluator_fuzz.cpp LIBS evaluator)
