# The command driver: calls in on standard input, answers and events out on
# standard output. Built with the tests, never installed.
if(ORDANEX_TESTS)
  add_executable(ordanex-command-driver ${PROJECT_SOURCE_DIR}/tools/command_driver/main.cpp
                                        ${PROJECT_SOURCE_DIR}/tools/command_driver/call_line.cpp)
  target_include_directories(ordanex-command-driver PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                            ${PROJECT_SOURCE_DIR}/tools/command_driver)
  target_link_libraries(ordanex-command-driver PRIVATE ordanex_commands ordanex_startup)
  if(TARGET commands_tests)
    add_dependencies(commands_tests ordanex-command-driver)
    target_compile_definitions(commands_tests PRIVATE
                               ORDANEX_COMMAND_DRIVER="$<TARGET_FILE:ordanex-command-driver>")
  endif()
endif()

# bench/commands_bench: round trips through the runtime and a review command
# on a large plan, against the bodies alone.
if(ORDANEX_BENCH)
  add_executable(commands_bench ${PROJECT_SOURCE_DIR}/bench/commands_bench.cpp)
  target_link_libraries(commands_bench PRIVATE ordanex_commands)
endif()
