quarvane_benchmark(online_menus_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_menus_bench.cpp
    DEPS quarvane_online_menus)
