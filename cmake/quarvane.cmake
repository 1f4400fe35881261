# quarvane_core_library(NAME [DEPS target...])
# One static library per core folder, made of every .cpp in the folder and below it.
# Its public include root is the repository root, so headers are included as "core/<folder>/x.h".
function(quarvane_core_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# quarvane_test_suite(NAME [TIMEOUT seconds] [DEPS target...])
# One test executable per tests/ folder, made of every .cpp in it; each test case is registered with ctest,
# with a time limit of 300 s unless TIMEOUT gives another.
# Tests run from the build directory; QUARVANE_GAME_DIR is the assembled installation tree.
function(quarvane_test_suite name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        QUARVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        QUARVANE_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
        QUARVANE_GAME_DIR="${QUARVANE_GAME_DIR}")
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# quarvane_benchmark(NAME SOURCES... [DEPS target...])
function(quarvane_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    # Every benchmark prints the machine's load average at its start and end (bench/load_average.cpp).
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/bench/load_average.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    target_compile_definitions(${name} PRIVATE QUARVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY QUARVANE_BENCHMARKS ${name})
endfunction()
