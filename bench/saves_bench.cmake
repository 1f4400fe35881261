quarvane_benchmark(saves_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/saves_bench.cpp DEPS quarvane_saves)
