# Checks the dependency direction of the sources:
# - a folder of core/ includes (and links, in its CMakeLists.txt) only folders of lower tiers than its
#   own (cmake/tiers.cmake), or itself;
# - the front end includes nothing of the core but the flat headers ("quarvane/flat/<area>.h");
# - nothing of core/ or front_end/ includes tests, benchmarks, fuzzers or tools;
# - each directory of core/ keeps its code in one namespace.
# The flat headers are plain C declarations that include nothing of ours, so any folder may include
# them (to define an area's functions, or to use a flat record as its own); the flat folder's tier
# governs what its sources include.
#
#   cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/tiers.cmake)
quarvane_load_tiers()

set(faults "")
set(file_count 0)
set(include_count 0)

# The repository-relative path an include names: resolved beside the including file when it exists
# there, else as given (relative to an include root).
function(resolve_include file path out)
    cmake_path(GET file PARENT_PATH dir)
    if(EXISTS ${SOURCE_DIR}/${dir}/${path})
        cmake_path(SET resolved NORMALIZE "${dir}/${path}")
    else()
        cmake_path(SET resolved NORMALIZE "${path}")
    endif()
    set(${out} "${resolved}" PARENT_SCOPE)
endfunction()

# The fault of one include of a file in core/<folder>/ (empty when it is sound).
function(core_include_fault folder file path out)
    set(fault "")
    resolve_include("${file}" "${path}" target)
    if(target MATCHES "^core/([^/]+)/")
        set(to ${CMAKE_MATCH_1})
        if(to STREQUAL folder)
        elseif(NOT DEFINED quarvane_tier_${to})
            set(fault "${file} includes ${path}: core/${to}/ has no tier in cmake/tiers.cmake")
        elseif(NOT quarvane_tier_${to} LESS quarvane_tier_${folder})
            set(fault "${file} includes ${path}: core/${to}/ (tier ${quarvane_tier_${to}}) is not below \
core/${folder}/ (tier ${quarvane_tier_${folder}})")
        endif()
    elseif(target MATCHES "^quarvane/" AND NOT target MATCHES "^quarvane/flat/[^/]+\\.h$")
        set(fault "${file} includes ${path}: only quarvane/flat/<area>.h exists under quarvane/")
    elseif(target MATCHES "^(\\.\\.|front_end|tests|bench|fuzz|tools)(/|$)")
        set(fault "${file} includes ${path}: the core sees no folder outside core/")
    endif()
    set(${out} "${fault}" PARENT_SCOPE)
endfunction()

# The fault of one include of a file in front_end/.
function(front_end_include_fault file path out)
    set(fault "")
    resolve_include("${file}" "${path}" target)
    # The front end's own include root is front_end/: "tools/x.h" there is front_end/tools/x.h, whatever
    # folders the repository root holds.
    if(NOT target MATCHES "^front_end/" AND EXISTS ${SOURCE_DIR}/front_end/${path})
        cmake_path(SET target NORMALIZE "front_end/${path}")
    endif()
    if(target MATCHES "^quarvane/flat/[^/]+\\.h$" OR target MATCHES "^front_end/")
    elseif(target MATCHES "^(\\.\\.|core|quarvane|tests|bench|fuzz|tools)(/|$)")
        set(fault "${file} includes ${path}: the front end sees only quarvane/flat/<area>.h of the core")
    endif()
    set(${out} "${fault}" PARENT_SCOPE)
endfunction()

# Every include of our own kind in `file` (repository-relative), checked by `checker`.
macro(check_includes file checker)
    math(EXPR file_count "${file_count} + 1")
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" path "${line}")
        math(EXPR include_count "${include_count} + 1")
        cmake_language(CALL ${checker} ${ARGN} "${file}" "${path}" fault)
        if(fault)
            list(APPEND faults "${fault}")
        endif()
    endforeach()
endmacro()

# One namespace per folder: the outermost namespace of ours that each file opens (the shortest
# `namespace quarvane...` at the start of a line, less a trailing ::detail) is the same for every file
# of one directory (a sub-folder such as core/base/json has its own), or nested in it when that is a
# folder's own namespace (quarvane::net::h3 in core/net). Namespaces nested inside a file are free.
set(namespace_dirs "")
function(note_namespace file)
    file(STRINGS ${SOURCE_DIR}/${file} opened REGEX "^namespace quarvane[A-Za-z0-9_:]* {")
    set(name "")
    foreach(line IN LISTS opened)
        string(REGEX REPLACE "^namespace (quarvane[A-Za-z0-9_:]*) {.*" "\\1" candidate "${line}")
        string(REGEX REPLACE "::detail$" "" candidate "${candidate}")
        string(LENGTH "${candidate}" length)
        if(NOT name OR length LESS name_length)
            set(name "${candidate}")
            set(name_length ${length})
        endif()
    endforeach()
    if(NOT name)
        return()
    endif()
    cmake_path(GET file PARENT_PATH dir)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    set(names ${namespaces_${key}})
    list(APPEND names ${name})
    list(REMOVE_DUPLICATES names)
    set(namespaces_${key} ${names} PARENT_SCOPE)
    set(dirs ${namespace_dirs} ${dir})
    list(REMOVE_DUPLICATES dirs)
    set(namespace_dirs ${dirs} PARENT_SCOPE)
endfunction()

set(source_globs *.h *.hpp *.inc *.ipp *.c *.cc *.cpp)

file(GLOB core_entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/core ${SOURCE_DIR}/core/*)
list(SORT core_entries)
set(folder_count 0)
foreach(folder IN LISTS core_entries)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/core/${folder})
        continue()
    endif()
    math(EXPR folder_count "${folder_count} + 1")
    if(NOT DEFINED quarvane_tier_${folder})
        list(APPEND faults
            "core/${folder}/ has no tier: give it one in cmake/tiers.cmake and docs/architecture.md")
        continue()
    endif()
    list(TRANSFORM source_globs PREPEND ${SOURCE_DIR}/core/${folder}/ OUTPUT_VARIABLE globs)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${globs})
    list(SORT files)
    foreach(file IN LISTS files)
        check_includes(${file} core_include_fault ${folder})
        note_namespace(${file})
    endforeach()

    # Link dependencies: every quarvane_<folder> library named in the folder's CMakeLists.txt. The flat
    # headers' interface target is open to all, like the headers.
    if(EXISTS ${SOURCE_DIR}/core/${folder}/CMakeLists.txt)
        file(READ ${SOURCE_DIR}/core/${folder}/CMakeLists.txt cmake_text)
        string(REGEX MATCHALL "quarvane_[a-z_]+" names "${cmake_text}")
        list(REMOVE_DUPLICATES names)
        foreach(name IN LISTS names)
            string(REGEX REPLACE "^quarvane_" "" to "${name}")
            if(to STREQUAL folder OR to STREQUAL "flat" OR NOT IS_DIRECTORY ${SOURCE_DIR}/core/${to})
                continue()
            endif()
            if(NOT DEFINED quarvane_tier_${to} OR NOT quarvane_tier_${to} LESS quarvane_tier_${folder})
                list(APPEND faults "core/${folder}/CMakeLists.txt links ${name}: core/${to}/ is not below \
core/${folder}/")
            endif()
        endforeach()
    endif()
endforeach()

foreach(dir IN LISTS namespace_dirs)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    string(REGEX REPLACE "^core/([^/]+).*" "\\1" folder "${dir}")
    # The directory's namespace is the outermost its files open; a folder with a namespace of its own
    # may hold files in namespaces nested in it (quarvane::net::h3), the root namespace may not.
    set(outer "")
    foreach(name IN LISTS namespaces_${key})
        string(LENGTH "${name}" length)
        if(NOT outer OR length LESS outer_length)
            set(outer "${name}")
            set(outer_length ${length})
        endif()
    endforeach()
    set(split FALSE)
    foreach(name IN LISTS namespaces_${key})
        string(FIND "${name}" "${outer}::" at)
        if(NOT name STREQUAL outer AND (outer STREQUAL "quarvane" OR NOT at EQUAL 0))
            set(split TRUE)
        endif()
    endforeach()
    if(split AND NOT folder IN_LIST QUARVANE_NAMESPACE_SPLIT_PENDING)
        list(JOIN namespaces_${key} ", " names)
        list(APPEND faults "${dir}/ opens more than one namespace (${names}): one folder, one namespace")
    endif()
endforeach()

if(IS_DIRECTORY ${SOURCE_DIR}/front_end)
    list(TRANSFORM source_globs PREPEND ${SOURCE_DIR}/front_end/ OUTPUT_VARIABLE globs)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${globs})
    list(SORT files)
    foreach(file IN LISTS files)
        check_includes(${file} front_end_include_fault)
    endforeach()
endif()

list(LENGTH faults fault_count)
if(fault_count GREATER 0)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "${fault_count} fault(s) against the layers:\n  ${text}")
endif()
set(where "${folder_count} core folders")
if(IS_DIRECTORY ${SOURCE_DIR}/front_end)
    string(APPEND where " and the front end")
endif()
message(STATUS "layers: ${include_count} includes in ${file_count} files of ${where}, \
none against the tiers; one namespace per folder")
