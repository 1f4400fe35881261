quarvane_benchmark(tools_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools_bench.cpp
    DEPS quarvane_front_end quarvane_game_control fmt::fmt)
# The game looks up a few nodes of its own: the tools tests' fixture UI holds them. UI2 reads it beside
# the program.
add_custom_command(TARGET tools_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -rf $<TARGET_FILE_DIR:tools_bench>/ui2
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/tests/tools/fixtures/ui2
        $<TARGET_FILE_DIR:tools_bench>/ui2)
