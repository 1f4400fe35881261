quarvane_benchmark(server_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp DEPS quarvane_server)
