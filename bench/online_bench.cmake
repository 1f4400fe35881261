# The account double lives with the tests; a build without tests still makes it for this benchmark.
if(NOT TARGET account_service_double)
    find_package(GTest REQUIRED)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/doubles ${CMAKE_BINARY_DIR}/bench/doubles)
endif()
find_package(CURL REQUIRED)
quarvane_benchmark(online_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_bench.cpp
    DEPS quarvane_online account_service_double CURL::libcurl)
