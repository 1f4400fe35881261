quarvane_benchmark(control_draw_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_draw_bench.cpp
    DEPS quarvane_game_control)
