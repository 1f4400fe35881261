#pragma once

// Where tests and benchmarks find the checkout, the assembled game tree and their build's own folders.
// The build's absolute paths are compiled into one generated file (test_paths.cpp in the build folder)
// instead of every unit's compile line, so that the same sources built in another folder, such as a
// fresh clone, reuse the compiler cache. The build includes this header in every test and benchmark unit
// and spells each path definition as QUARVANE_IN_SOURCE("relative") or QUARVANE_IN_BINARY("relative").

namespace quarvane::test_paths {

const char* source_dir(); // the checkout
const char* binary_dir(); // the build folder
const char* game_dir();   // the assembled installation tree

// `relative` joined to the checkout or the build folder; the text lives as long as the program.
const char* in_source(const char* relative);
const char* in_binary(const char* relative);

} // namespace quarvane::test_paths

#define QUARVANE_SOURCE_DIR (::quarvane::test_paths::source_dir())
#define QUARVANE_GAME_DIR (::quarvane::test_paths::game_dir())
#define QUARVANE_IN_SOURCE(relative) (::quarvane::test_paths::in_source(relative))
#define QUARVANE_IN_BINARY(relative) (::quarvane::test_paths::in_binary(relative))
