# The plan is built on the task pool.
target_link_libraries(ordanex_planner PUBLIC TBB::tbb)
