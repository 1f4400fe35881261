quarvane_benchmark(sim_loop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_loop.cpp DEPS quarvane_sim)
