quarvane_benchmark(net_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp DEPS quarvane_multiplayer quarvane_net)
