quarvane_benchmark(audio_engine_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_engine_bench.cpp
    DEPS quarvane_front_end quarvane_audio PkgConfig::VORBISENC fmt::fmt)
