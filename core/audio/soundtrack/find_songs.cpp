/*
 * Collects the soundtrack's song paths by walking a directory tree with error codes instead of
 * exceptions, then logs the result. find_songs starts scan_soundtrack_dir, which recurses into
 * sub-directories and appends every match to one shared vector, and then prints that vector in the
 * form built by multi_line_list.
 */
#include "core/audio/soundtrack/find_songs.h"

#include "core/base/json/error.h"
#include "core/base/log_line.h"
#include "core/base/utf8.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quarvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSongSuffix = ".ogg";

void print_unreadable(const std::string& directory) {
    print_out("Failed to read directory '{}' for soundtrack scan", directory);
}

} // namespace

void scan_soundtrack_dir(const std::string& directory, std::vector<std::string>& songs) {
    std::error_code ec;
    // The error_code overloads mean an unreadable directory logs a line instead of throwing.
    fs::directory_iterator it(directory, ec);
    if (ec) {
        print_unreadable(directory);
        return;
    }
    // increment(ec) records a listing failure, which stops the loop at the top of the next round
    // and is reported after the loop.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        // symlink_status does not follow links, so a link to a directory is never recursed into.
        const fs::file_status status = entry.symlink_status(ec);
        // Skips an entry whose status failed; the next increment overwrites ec.
        if (ec) continue;
        const std::string path = entry.path().native();
        if (fs::is_directory(status)) {
            // A directory that is not UTF-8 is opened by its own bytes; its songs are then skipped one
            // by one below.
            scan_soundtrack_dir(path, songs);
            continue;
        }
        // Checks the file name alone, not the whole path, with an exact, case-sensitive suffix.
        if (!entry.path().filename().native().ends_with(kSongSuffix)) continue;
        if (!is_valid_utf8(path)) {
            print_out("Skipping song '{}': its path is not UTF-8", utf8_lossy(path));
            continue;
        }
        songs.push_back(path);
    }
    // ec is still set here only after a failed increment.
    if (ec) print_unreadable(directory);
}

std::vector<std::string> find_songs(const std::string& directory) {
    std::vector<std::string> songs;
    scan_soundtrack_dir(directory, songs);
    print_out("Songs: {}", multi_line_list(songs));
    return songs;
}

std::string multi_line_list(const std::vector<std::string>& strings) {
    if (strings.empty()) return "[]";
    std::string out = "[\n";
    for (const std::string& s : strings) {
        out += "    ";
        // Quotes each path with debug_quoted and puts a comma after every entry, including the
        // last.
        out += json::msg::debug_quoted(s);
        out += ",\n";
    }
    out += ']';
    return out;
}

} // namespace quarvane
