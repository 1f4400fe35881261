quarvane_benchmark(multiplayer_menus_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multiplayer_menus_bench.cpp
    DEPS quarvane_online_menus)
