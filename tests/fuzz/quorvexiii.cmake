# The recorder's formulas on arbitrary text: the check at Start, the trial
# text and the compiled per-scan text, which must equal replacing token by
# token wherever either text is a formula the evaluator accepts.
lumbex_add_fuzzer(NAME quorvexiii
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvexiii_fuzz.cpp
  LIBS quorvexiii_core evaluator)
