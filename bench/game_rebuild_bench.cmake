# A Game rebuilt as a menu command rebuilds it, with the login authorizer and the multiplayer menus and
# with both replaced by no-ops. Built beside the installation tree, as the game is.
quarvane_benchmark(game_rebuild_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_rebuild_bench.cpp
    DEPS quarvane_front_end quarvane_ui quarvane_online_menus fmt::fmt)
set_target_properties(game_rebuild_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUARVANE_GAME_DIR})
add_dependencies(game_rebuild_bench game_tree)
add_custom_command(TARGET game_rebuild_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:game_rebuild_bench>
        ${CMAKE_CURRENT_BINARY_DIR}/game_rebuild_bench
    VERBATIM)
