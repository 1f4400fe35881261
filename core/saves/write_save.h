#pragma once

// Writing save files: one file per request, whole, on the save-writer thread.

#include "core/base/channel.h"
#include "core/saves/versioned_save.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quarvane::saves {

struct SaveRequest {
    std::string path;
    CurrentSave save;
    // Files to remove once the save is in place (the autosaves a rotation retires); a failed write
    // removes none of them.
    std::vector<std::string> delete_after_write = {};
};

// Writes `save` to `path` as a gzip save. The file is written whole: into a new file beside the target,
// flushed to disk and renamed over it, so a failed write leaves the previous save as it was. Prints
// one line on standard output: "Wrote savefile ({size} bytes) in {seconds} seconds", "Can't open save
// file ('{path}') for writing" or "Error while writing save file JSON: '{error}'". True when the save is
// in place.
bool write_save_file(const std::string& path, const CurrentSave& save);

// Writes every request, in order, until every sender is gone. After a successful write each file of
// `delete_after_write` is removed with "Deleting autosave file at path {:?}" on standard output, or
// "Failed to delete autosave file at path {:?}: {:?}" on standard error when that fails.
void save_writer_thread(Receiver<SaveRequest> requests);

// The seconds of the final line: shortest plain decimal, no ".0" for whole numbers (0.0123, 2).
std::string format_seconds(double seconds);

} // namespace quarvane::saves
