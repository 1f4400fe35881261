# The service doubles live with the tests; a build without tests still makes them for this benchmark.
if(NOT TARGET account_service_double)
    find_package(GTest REQUIRED)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/doubles ${CMAKE_BINARY_DIR}/bench/doubles)
endif()
quarvane_benchmark(client_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/client/game_server_double.cpp
    DEPS quarvane_client account_service_double fmt::fmt)
