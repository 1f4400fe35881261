quarvane_benchmark(net_flood_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_flood_bench.cpp DEPS quarvane_net)
