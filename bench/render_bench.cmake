quarvane_benchmark(render_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
    DEPS quarvane_front_end quarvane_base fmt::fmt)
# Texts are rendered with Debian's Inconsolata, as in the front end's tests.
find_file(QUARVANE_TEST_FONT NAMES Inconsolata.otf Inconsolata.ttf
    PATHS /usr/share/fonts/truetype/inconsolata /usr/share/fonts/opentype/inconsolata REQUIRED NO_DEFAULT_PATH)
target_compile_definitions(render_bench PRIVATE QUARVANE_TEST_FONT="${QUARVANE_TEST_FONT}")
