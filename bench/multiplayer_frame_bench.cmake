# The real Game in the main menu with the multiplayer menus over it, against the local online services.
# Built beside the installation tree, as the game is, so it reads its data the same way.
quarvane_benchmark(multiplayer_frame_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multiplayer_frame_bench.cpp
    DEPS quarvane_front_end quarvane_ui account_service_double matchmaking_service_double fmt::fmt)
set_target_properties(multiplayer_frame_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUARVANE_GAME_DIR})
add_dependencies(multiplayer_frame_bench game_tree)
add_custom_command(TARGET multiplayer_frame_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:multiplayer_frame_bench>
        ${CMAKE_CURRENT_BINARY_DIR}/multiplayer_frame_bench
    VERBATIM)
