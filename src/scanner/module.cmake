# The folders of a root are walked side by side on the task pool.
find_package(TBB REQUIRED)
target_link_libraries(ordanex_scanner PUBLIC TBB::tbb)
