# The .LBX reader on arbitrary bytes: crashed, foreign and damaged files.
lumbex_add_fuzzer(NAME lbxreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/lbxreader_fuzz.cpp LIBS lbx)
