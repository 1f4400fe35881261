# The installation tree: everything the game reads beside its executable (buildings/ with the
# definitions and their sprites, ui/, ui2/, audio/, version.txt, distributor.txt), assembled inside
# the build directory so the source tree stays clean. The front end's executable is built into this
# directory; tests find it through the QUARVANE_GAME_DIR definition.
set(QUARVANE_GAME_DIR ${CMAKE_BINARY_DIR}/front_end CACHE INTERNAL "The assembled installation tree")

pkg_check_modules(QUARVANE_SDL2_IMAGE REQUIRED IMPORTED_TARGET GLOBAL sdl2 SDL2_image)

set(game_tree_stamps)

# Every file of assets/ is copied as it is; the copy reruns when any of them changes.
file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
set(assets_stamp ${CMAKE_BINARY_DIR}/game_tree/assets.stamp)
add_custom_command(OUTPUT ${assets_stamp}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${QUARVANE_GAME_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${assets_stamp}
    DEPENDS ${asset_files}
    COMMENT "Copying assets/ into the installation tree"
    VERBATIM)
list(APPEND game_tree_stamps ${assets_stamp})

# The sprites: written by the generator from the building definitions; rerun only when the
# definitions or the generator change.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/gen_sprites ${CMAKE_BINARY_DIR}/tools/gen_sprites)
file(GLOB_RECURSE building_defs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/buildings/*.json)
set(sprites_stamp ${CMAKE_BINARY_DIR}/game_tree/sprites.stamp)
add_custom_command(OUTPUT ${sprites_stamp}
    COMMAND gen_sprites ${CMAKE_SOURCE_DIR}/assets/buildings ${QUARVANE_GAME_DIR}
        --contact-sheet ${CMAKE_BINARY_DIR}/game_tree/sprite-contact-sheet.png
    COMMAND ${CMAKE_COMMAND} -E touch ${sprites_stamp}
    DEPENDS gen_sprites ${building_defs}
    COMMENT "Drawing the sprites"
    VERBATIM)
list(APPEND game_tree_stamps ${sprites_stamp})

# The sounds: synthesized by the generator, which depends on nothing else; rerun only when it changes.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/gen_sounds ${CMAKE_BINARY_DIR}/tools/gen_sounds)
set(sounds_stamp ${CMAKE_BINARY_DIR}/game_tree/sounds.stamp)
add_custom_command(OUTPUT ${sounds_stamp}
    COMMAND gen_sounds ${QUARVANE_GAME_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${sounds_stamp}
    DEPENDS gen_sounds
    COMMENT "Synthesizing the sounds"
    VERBATIM)
list(APPEND game_tree_stamps ${sounds_stamp})

# The starter level: the town a new game opens on, written through the saves library and checked
# against the definitions; rerun when the definitions, the generator or the saves library change.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/gen_starter_level ${CMAKE_BINARY_DIR}/tools/gen_starter_level)
set(starter_level ${QUARVANE_GAME_DIR}/buildings/starter-level.json)
add_custom_command(OUTPUT ${starter_level}
    COMMAND gen_starter_level ${CMAKE_SOURCE_DIR}/assets/buildings ${QUARVANE_GAME_DIR} ${PROJECT_VERSION}
    DEPENDS gen_starter_level ${building_defs}
    COMMENT "Writing the starter level"
    VERBATIM)
list(APPEND game_tree_stamps ${starter_level})

# The font: the packaged Inconsolata lacks the check mark the tutorial and the check boxes draw, so a
# monospaced bold face that has it is copied to the path the program opens.
find_file(QUARVANE_FONT DejaVuSansMono-Bold.ttf
    PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
set(font_file ${QUARVANE_GAME_DIR}/ui/Inconsolata/static/Inconsolata_SemiCondensed-SemiBold.ttf)
add_custom_command(OUTPUT ${font_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${QUARVANE_FONT} ${font_file}
    DEPENDS ${QUARVANE_FONT}
    COMMENT "Copying the font into the installation tree"
    VERBATIM)
list(APPEND game_tree_stamps ${font_file})

# The program's own version, from the project's.
file(GENERATE OUTPUT ${QUARVANE_GAME_DIR}/version.txt CONTENT "${PROJECT_VERSION}\n")

add_custom_target(game_tree ALL DEPENDS ${game_tree_stamps})
