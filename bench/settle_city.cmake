# A grown city left alone: its changes per game minute, where the simulation's time goes, and the
# buildings that keep returning. A measuring tool rather than a benchmark:
# `settle_city [side] [grow minutes] [settle minutes]`.
quarvane_benchmark(settle_city SOURCES ${CMAKE_CURRENT_LIST_DIR}/settle_city.cpp DEPS quarvane_sim fmt::fmt)
