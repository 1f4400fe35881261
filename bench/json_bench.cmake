quarvane_benchmark(json_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp DEPS quarvane_base)
