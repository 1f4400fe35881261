quarvane_benchmark(transit_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/transit_bench.cpp DEPS quarvane_transit)
