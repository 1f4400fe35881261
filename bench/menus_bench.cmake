quarvane_benchmark(menus_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/menus_bench.cpp DEPS quarvane_menus)
