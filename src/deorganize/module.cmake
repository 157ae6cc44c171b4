# The deorganize tests play their runs back with undo.
if(TARGET deorganize_tests)
  target_link_libraries(deorganize_tests PRIVATE ordanex_undo)
endif()
# The undo tests move vault files on with a later deorganize.
if(TARGET undo_tests)
  target_link_libraries(undo_tests PRIVATE ordanex_deorganize)
endif()

# bench/history and bench/deorganize run it: the history search against grep,
# deorganize against the bare rename loop.
if(ORDANEX_BENCH)
  add_executable(ordanex-history-deorganize-bench ${PROJECT_SOURCE_DIR}/bench/history_deorganize_bench.cpp)
  target_link_libraries(ordanex-history-deorganize-bench PRIVATE ordanex_deorganize ordanex_undo)
endif()
