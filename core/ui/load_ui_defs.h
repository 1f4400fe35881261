#pragma once

// Reading the UI definition directory: every file below it whose name ends in ".ron", depth first,
// merged into one map from node name to definition. No problem is fatal: each costs one file, one
// entry or one directory and is recorded as one error line, printed once the walk is over.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ui_defs.h"

namespace quarvane {

struct UiDefs {
    std::vector<std::string> errors; // in the order the problems were met
    NodeDefMap nodes;
};

// Walks `directory`, prints the error report when there is at least one error ("N errors:" and one
// tab-indented line per error on standard output), and returns what loaded.
UiDefs load_ui_defs_and_report(std::string directory);

// The walk itself, adding to `defs`. A name defined again replaces the earlier definition and records
// "Duplicate node name". Symbolic links to directories are not entered.
void load_ui_defs(const std::filesystem::path& directory, UiDefs& defs);

// Appends the error line "'<path>' - <message>: '<detail>'"; bytes of the path that are not UTF-8
// are replaced.
void push_ui_load_error(UiDefs& defs, const std::filesystem::path& path, std::string_view message,
                        std::string_view detail);

} // namespace quarvane
