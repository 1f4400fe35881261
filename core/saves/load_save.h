#pragma once

// Loading a save: the current layout (a gzip member holding the tagged top record) first, then, on
// any failure, the legacy layout (an uncompressed bare V1_1 object). Only the legacy attempt's error
// is reported, except when the first attempt passes the inflated-size limit.

#include "core/base/json/error.h"
#include "core/saves/versioned_save.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quarvane::saves {

// The most JSON a save may hold, inflated or (legacy) on disk. A city of 20,000 buildings holds about
// 2 MB, so the limit leaves room for cities fifteen times that. A text that is not in the written form
// is buffered as a tree first, which can take twenty to forty times the text for long arrays of small
// numbers; 32 MiB keeps that near a gigabyte at worst, and a small file that inflates without end stops
// there.
inline constexpr std::size_t kMaxSaveJsonBytes = std::size_t{32} << 20;

struct SaveLoadError {
    enum class Kind { Json, Seek, Open };
    Kind kind = Kind::Json;
    json::Error json;   // Json
    std::error_code os; // Seek, Open

    static SaveLoadError of_json(json::Error e) { return {Kind::Json, std::move(e), {}}; }
    static SaveLoadError of_os(Kind kind, std::error_code code) { return {kind, {}, code}; }

    // The kind's name followed by the inner error in parentheses:
    // Json(Error("missing field `control_data`", line: 1, column: 2)).
    std::string diagnostic() const;
};

struct LoadLimits {
    std::size_t max_json_bytes = kMaxSaveJsonBytes;
};

// Loads the save in the open file `fd` (readable, seekable, at its start). The file is taken over and
// closed exactly once before the call returns, whatever the outcome.
std::expected<CurrentSave, SaveLoadError> load_save_file(int fd, LoadLimits limits = {});

// The two readers, over the whole text: one value, then only whitespace.
//
// The current layout's reader first tries the written form (the tag first, then the body's keys and
// the simulation's state, each once) decoded straight from the text, passing over unknown keys inside the
// records as buffering would; anything else, and every error, goes to the buffered reader, which alone
// reports errors. Both ways accept the same texts.
std::expected<VersionedSave, json::Error> read_versioned_save_json(std::string_view text);
// The straight decoding of the written form alone: nothing when the text is not in that form or
// fails.
std::optional<VersionedSave> read_written_form(std::string_view text);
// The buffered reader alone: the top value read into memory, then the body's records from it.
std::expected<VersionedSave, json::Error> read_versioned_save_json_buffered(std::string_view text);
std::expected<std::unique_ptr<V1_1>, json::Error> read_legacy_v1_1_json(std::string_view text);

// Opens `path` for reading (a directory, pipe or device is refused as an Open error) and loads it.
std::expected<CurrentSave, SaveLoadError> open_and_load_save(const std::filesystem::path& path,
                                                             LoadLimits limits = {});

// Loading by path for the game: on failure prints "Cannot open savefile to load. File path: '{}',
// error: {}" on standard error, the path exactly as given.
std::expected<CurrentSave, SaveLoadError> load_savefile_by_path(std::string_view path);

// The starter level below the installation directory ("buildings/starter-level.json"): on failure
// prints "Failed to load starter level from {} because of error {}" on standard error.
std::expected<CurrentSave, SaveLoadError> load_starter_level(std::string_view base_dir);

} // namespace quarvane::saves
