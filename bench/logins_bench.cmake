# The account and Steam doubles live with the tests; a build without tests still makes them here.
if(NOT TARGET account_service_double)
    find_package(GTest REQUIRED)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/doubles ${CMAKE_BINARY_DIR}/bench/doubles)
endif()
quarvane_benchmark(logins_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/logins_bench.cpp
    DEPS quarvane_online account_service_double steam_api_double_control)
