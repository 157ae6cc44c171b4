# bench/execute runs it: moving and copying with the executor against the bare system calls and cp.
if(ORDANEX_BENCH)
  add_executable(ordanex-execute-bench ${PROJECT_SOURCE_DIR}/bench/execute_bench.cpp)
  target_link_libraries(ordanex-execute-bench PRIVATE ordanex_executor)
endif()
