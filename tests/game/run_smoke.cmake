# Runs the game program as a player's machine would start it for a smoke test: headless drivers, a fresh
# per-user directory, the update check pointed at a closed local port, and "/" as working directory so
# nothing is found by accident beside the caller. Passes on status 0 with the smoke line printed.
file(REMOVE_RECURSE ${HOME_DIR})
file(MAKE_DIRECTORY ${HOME_DIR})
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
set(ENV{XDG_DATA_HOME} ${HOME_DIR})
set(ENV{QUARVANE_SMOKE_TEST} 1)
set(ENV{QUARVANE_UPDATE_URL} http://127.0.0.1:9)
set(ENV{LSAN_OPTIONS} suppressions=${SUPPRESSIONS})
execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY / RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err TIMEOUT 240)
file(REMOVE_RECURSE ${HOME_DIR})
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the program ended with '${status}'\n${out}\n${err}")
endif()
if(NOT out MATCHES "QUARVANE_SMOKE_TEST = 1\n")
    message(FATAL_ERROR "no smoke-test line in the output\n${out}")
endif()
