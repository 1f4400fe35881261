quarvane_benchmark(endpoint_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/endpoint_bench.cpp
    DEPS quarvane_server quarvane_multiplayer quarvane_net fmt::fmt)
