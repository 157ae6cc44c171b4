# The deorganize tests play their runs back with undo.
if(TARGET deorganize_tests)
  target_link_libraries(deorganize_tests PRIVATE ordanex_undo)
endif()
