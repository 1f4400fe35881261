quarvane_benchmark(kernel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel.cpp DEPS quarvane_base)
