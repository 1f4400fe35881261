# The matchmaking double lives with the tests; a build without tests still makes it for this benchmark.
if(NOT TARGET matchmaking_service_double)
    find_package(GTest REQUIRED)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/doubles ${CMAKE_BINARY_DIR}/bench/doubles)
endif()
quarvane_benchmark(matches_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/matches_bench.cpp
    DEPS quarvane_online matchmaking_service_double)
