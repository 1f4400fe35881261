quarvane_benchmark(ui_content_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_content_bench.cpp
    DEPS quarvane_menus quarvane_ui quarvane_base)
