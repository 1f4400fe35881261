quarvane_benchmark(hosting_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosting_bench.cpp
    DEPS quarvane_game_control quarvane_server quarvane_multiplayer quarvane_net fmt::fmt)
