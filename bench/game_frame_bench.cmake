# The real Game in the starter town. Built beside the installation tree, as the game is, so it reads its
# data the same way; a link in this folder lets the benchmark run with the others.
quarvane_benchmark(game_frame_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_frame_bench.cpp
    DEPS quarvane_front_end quarvane_ui fmt::fmt ${CMAKE_DL_LIBS})
set_target_properties(game_frame_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUARVANE_GAME_DIR})
add_dependencies(game_frame_bench game_tree)
add_custom_command(TARGET game_frame_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:game_frame_bench>
        ${CMAKE_CURRENT_BINARY_DIR}/game_frame_bench
    VERBATIM)
