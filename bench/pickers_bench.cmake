quarvane_benchmark(pickers_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pickers_bench.cpp DEPS quarvane_menus)
