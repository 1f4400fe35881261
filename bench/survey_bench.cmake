quarvane_benchmark(survey_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/survey_bench.cpp DEPS quarvane_sim)
