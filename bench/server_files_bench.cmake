quarvane_benchmark(server_files_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_files_bench.cpp DEPS quarvane_server)
