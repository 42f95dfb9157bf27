# The chart's command texts (auxiliary lines come from a file the user edits)
# drawn by the scope model, with mouse range changes.
lumbex_add_fuzzer(NAME chartcommand SOURCES ${CMAKE_CURRENT_LIST_DIR}/chartcommand_fuzz.cpp LIBS scopecore)
