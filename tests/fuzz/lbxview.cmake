# lbxview's core on arbitrary files: the reader thread, the pyramid, queries
# at several zooms from the pyramid and from the file, and the CSV export.
lumbex_add_fuzzer(NAME lbxview SOURCES ${CMAKE_CURRENT_LIST_DIR}/lbxview_fuzz.cpp LIBS lbxviewcore)
