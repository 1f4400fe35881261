quarvane_benchmark(audio_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp
    DEPS quarvane_front_end quarvane_audio PkgConfig::VORBISENC fmt::fmt)
# The reference limiter rounds exactly as the real one does.
target_compile_options(audio_bench PRIVATE -ffp-contract=off -fno-fast-math)
