quarvane_benchmark(wire_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_bench.cpp DEPS quarvane_multiplayer)
