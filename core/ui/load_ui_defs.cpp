/*
 * Walks a directory tree depth first with an explicit stack of directory iterators. Each file
 * whose name ends in .ron is read, checked for UTF-8, parsed, and its node definitions are merged
 * into one map. Every failure is appended to the error list with its path, and the walk carries
 * on. load_ui_defs_and_report prints the collected errors once the walk is over.
 */
#include "core/ui/load_ui_defs.h"

#include <cstddef>
#include <expected>
#include <utility>

#include <fmt/format.h>

#include "core/base/log_line.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"

namespace quarvane {

namespace fs = std::filesystem;

namespace {

// A UI definition file is a few kilobytes; the cap keeps a link to a device from reading without end.
constexpr std::size_t kMaxUiDefBytes = 16u << 20;

// Stops at the first failing stage (read, UTF-8 check or parse) and records one error. A file that
// fails adds no nodes.
void process_file(const fs::path& path, UiDefs& defs) {
    auto read = read_file(path, kMaxUiDefBytes); // never blocks on a named pipe
    if (!read) {
        push_ui_load_error(defs, path, "Can't read file", read.error().message());
        return;
    }
    const std::string& text = *read;
    if (!is_valid_utf8(text)) {
        push_ui_load_error(defs, path, "Can't read file", "the file is not valid UTF-8");
        return;
    }
    auto parsed = parse_ui_def_text(text);
    if (!parsed) {
        push_ui_load_error(defs, path, "Can't parse file", parsed.error().to_string());
        return;
    }
    for (auto& [name, def] : *parsed) {
        // A later definition of the same name overwrites the earlier one and also records an
        // error. Which one counts as later follows the directory iteration order, which the
        // standard leaves unspecified.
        auto [it, inserted] = defs.nodes.try_emplace(name);
        it->second = std::move(def);
        if (!inserted) push_ui_load_error(defs, path, "Duplicate node name", name);
    }
}

bool is_definition_file(const fs::path& name) {
    const std::string text = utf8_lossy(name.native());
    // Requires more than the bare extension, so a file named exactly ".ron" is skipped.
    return text.size() > 3 && text.ends_with(".ron");
}

} // namespace

void push_ui_load_error(UiDefs& defs, const fs::path& path, std::string_view message,
                        std::string_view detail) {
    defs.errors.push_back(fmt::format("'{}' - {}: '{}'", utf8_lossy(path.native()), message, detail));
}

void load_ui_defs(const fs::path& directory, UiDefs& defs) {
    // Depth first with an explicit stack: a directory is walked completely before its next sibling.
    struct Level {
        fs::path dir;
        fs::directory_iterator it;
    };
    std::vector<Level> stack;
    const auto enter = [&](const fs::path& dir) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) {
            push_ui_load_error(defs, dir, "Can't list directory", ec.message());
            return;
        }
        stack.push_back({dir, std::move(it)});
    };
    enter(directory);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *level.it;
        // The directory is copied out of the level because enter below may grow the stack and move
        // it.
        const fs::path dir = level.dir;
        std::error_code ec;
        // The iterator advances before the entry is handled, so when this level is resumed after a
        // subdirectory, it is already past that entry.
        level.it.increment(ec);
        if (ec) {
            // The listing broke off: what it still held is lost with it.
            push_ui_load_error(defs, dir, "Error while traversing directory", ec.message());
            level.it = fs::directory_iterator();
        }
        std::error_code type_ec;
        // symlink_status does not follow links, so a link to a directory is not entered and is
        // handled like any other non-directory entry.
        const fs::file_status status = entry.symlink_status(type_ec);
        if (type_ec) {
            push_ui_load_error(defs, dir, "Error while traversing directory", type_ec.message());
            continue;
        }
        const fs::path path = dir / entry.path().filename();
        if (status.type() == fs::file_type::directory) {
            enter(path); // may invalidate `level`
            continue;
        }
        if (is_definition_file(entry.path().filename())) process_file(path, defs);
    }
}

UiDefs load_ui_defs_and_report(std::string directory) {
    UiDefs defs;
    load_ui_defs(fs::path(std::move(directory)), defs);
    if (!defs.errors.empty()) {
        // For example, two errors give "2 errors:" followed by two tab-indented lines.
        std::string report = fmt::format("{} errors:\n", defs.errors.size());
        for (const auto& line : defs.errors)
            report += fmt::format("\t{}\n", line);
        print_line(stdout, report);
    }
    return defs;
}

} // namespace quarvane
