find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
# The grown city is built through the front-state tests' harness, which reports through GoogleTest.
# The render half executes the frames with the front end's draw-queue renderer.
quarvane_benchmark(world_frame_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_frame_bench.cpp
    DEPS quarvane_world_view quarvane_base quarvane_front_end ZLIB::ZLIB GTest::gtest)
