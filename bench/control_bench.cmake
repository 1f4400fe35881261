quarvane_benchmark(control_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_bench.cpp DEPS quarvane_game_control)
