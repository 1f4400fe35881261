quarvane_benchmark(ui_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp DEPS quarvane_ui quarvane_base)
