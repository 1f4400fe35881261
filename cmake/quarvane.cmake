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

# quarvane_test_suite(NAME [TIMEOUT seconds] [COST weight] [DEPS target...])
# One test executable per tests/ folder, made of every .cpp in it; each test case is registered with ctest,
# with a time limit of 300 s unless TIMEOUT gives another. COST marks a suite of long cases: a parallel
# ctest starts the costliest tests first, so on few cores they do not run last and alone.
# Tests run from the build directory; tests/common/test_paths.h gives them the checkout, the assembled
# installation tree and the suite's fixtures folder.
function(quarvane_test_suite name)
    cmake_parse_arguments(ARG "" "TIMEOUT;COST" "DEPS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(NOT ARG_COST)
        set(ARG_COST 0)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
        quarvane_test_paths quarvane_test_failures)
    file(RELATIVE_PATH suite_dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE "QUARVANE_FIXTURES_DIR=QUARVANE_IN_SOURCE(\"${suite_dir}/fixtures\")")
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST})
endfunction()

# quarvane_test_failures_library()
# Compiled once, linked into every test program: failures reach standard error while a test captures
# standard output.
function(quarvane_test_failures_library)
    add_library(quarvane_test_failures OBJECT ${CMAKE_SOURCE_DIR}/tests/common/failures_outside_capture.cpp)
    target_link_libraries(quarvane_test_failures PRIVATE GTest::gtest)
endfunction()

# quarvane_benchmark(NAME SOURCES... [DEPS target...])
function(quarvane_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    # Every benchmark prints the machine's load average at its start and end (bench/load_average.cpp).
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/bench/load_average.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark quarvane_test_paths)
    set_property(GLOBAL APPEND PROPERTY QUARVANE_BENCHMARKS ${name})
endfunction()

# quarvane_test_paths_library()
# The build's folders for tests and benchmarks: a generated file holds the absolute paths, and every unit
# that links the library includes tests/common/test_paths.h, so no unit's compile line names a folder of
# this checkout (a fresh clone elsewhere then reuses the compiler cache).
function(quarvane_test_paths_library)
    configure_file(${CMAKE_SOURCE_DIR}/tests/common/test_paths.cpp.in ${CMAKE_BINARY_DIR}/test_paths/test_paths.cpp
        @ONLY)
    add_library(quarvane_test_paths STATIC ${CMAKE_BINARY_DIR}/test_paths/test_paths.cpp)
    target_include_directories(quarvane_test_paths PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(quarvane_test_paths INTERFACE "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/common/test_paths.h")
endfunction()
