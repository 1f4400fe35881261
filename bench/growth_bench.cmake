quarvane_benchmark(growth_bench SOURCES growth_bench.cpp DEPS quarvane_sim)
