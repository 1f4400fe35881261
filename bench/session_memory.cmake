# A long session in the starter town at the fastest speed, its resident memory printed as it goes. A
# measuring tool rather than a benchmark: `session_memory [minutes]`, 5 minutes by default; a long
# session is `session_memory 30`.
quarvane_benchmark(session_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_memory.cpp
    DEPS quarvane_front_end quarvane_ui fmt::fmt ${CMAKE_DL_LIBS})
set_target_properties(session_memory PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUARVANE_GAME_DIR})
add_dependencies(session_memory game_tree)
add_custom_command(TARGET session_memory POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:session_memory>
        ${CMAKE_CURRENT_BINARY_DIR}/session_memory
    VERBATIM)
