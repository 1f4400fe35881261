quarvane_benchmark(protos_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/protos_bench.cpp DEPS quarvane_protos)
