# Checks that no target of the front end has an include directory of this repository other than its
# own folder, the build directory and the flat headers' root: so "core/base/utf8.h" cannot compile
# there.
#
#   cmake -DSOURCE_DIR=<repository> -DBINARY_DIR=<build> -DLISTINGS=<file>|<file>... -P check_seam.cmake
# Each listing holds one target's include directories (as a CMake list), written by the build.
cmake_minimum_required(VERSION 3.25)

set(allowed ${BINARY_DIR} ${SOURCE_DIR}/front_end)
set(flat_root ${SOURCE_DIR}/core/flat/include)

string(REPLACE "|" ";" listings "${LISTINGS}")
set(faults "")
set(target_count 0)
foreach(listing IN LISTS listings)
    math(EXPR target_count "${target_count} + 1")
    get_filename_component(target ${listing} NAME_WE)
    file(READ ${listing} dirs)
    string(STRIP "${dirs}" dirs)
    list(REMOVE_DUPLICATES dirs)
    foreach(dir IN LISTS dirs)
        cmake_path(SET dir NORMALIZE "${dir}")
        cmake_path(IS_PREFIX SOURCE_DIR "${dir}" in_repository)
        if(NOT in_repository OR dir STREQUAL flat_root OR dir STREQUAL "${flat_root}/")
            continue()
        endif()
        set(fine FALSE)
        foreach(root IN LISTS allowed)
            cmake_path(IS_PREFIX root "${dir}" under)
            if(under)
                set(fine TRUE)
            endif()
        endforeach()
        if(NOT fine)
            file(RELATIVE_PATH shown ${SOURCE_DIR} ${dir})
            if(shown STREQUAL "")
                set(shown ".")
            endif()
            list(APPEND faults
                "${target} sees ${shown}/ of the repository: only core/flat/include is open to the front end")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The front end sees into the core:\n  ${text}")
endif()
message(STATUS "seam: ${target_count} front-end target(s) see only the flat headers of the core")
