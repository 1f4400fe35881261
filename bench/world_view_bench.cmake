find_package(ZLIB REQUIRED)
quarvane_benchmark(world_view_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_view_bench.cpp
    DEPS quarvane_world_view quarvane_base ZLIB::ZLIB)
