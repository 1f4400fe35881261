quarvane_benchmark(ron_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ron_bench.cpp DEPS quarvane_ui quarvane_base)
