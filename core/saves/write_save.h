#pragma once

// Writing save files: one file per request, whole, on the save-writer thread.

#include "core/base/channel.h"
#include "core/saves/listing.h"
#include "core/saves/versioned_save.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarvane::saves {

struct SaveRequest {
    std::string path;
    CurrentSave save;
    // Recorded only after the file is in place, so the record never names a save that was not written.
    std::optional<RecentSaveRecord> record = {};
    // Files to remove once the save is in place (the autosaves a rotation retires); a failed write
    // removes none of them.
    std::vector<std::string> delete_after_write = {};
};

// A save the writer could not write: its path and the text that says why.
struct SaveFailure {
    std::string path;
    std::string text;
};

// A save with a record (one the player named) that the writer wrote: its path and the record's name.
struct SaveWritten {
    std::string path;
    std::string name;
};

// Writes `save` to `path` as a gzip save. The file is written whole: into a new file beside the target,
// flushed to disk and renamed over it, so a failed write leaves the previous save as it was. Prints
// one line on standard output: "Wrote savefile ({size} bytes) in {seconds} seconds", "Can't open save
// file ('{path}') for writing" or "Error while writing save file JSON: '{error}'". A failure returns
// the text to show the player: the failure's line, for an open failure followed by its cause.
std::expected<void, std::string> write_save_file(const std::string& path, const CurrentSave& save);

// Writes every request, in order, until every sender is gone. A written save with a record is then
// recorded as the most recent save, and each file of `delete_after_write` is removed with "Deleting
// autosave file at path {:?}" on standard output, or "Failed to delete autosave file at path {:?}: {:?}"
// on standard error when that fails; a failed one is reported on `failures` (when given and still
// received), records nothing and removes nothing. A written save with a record is reported on
// `written` (when given and still received), after it was recorded.
void save_writer_thread(Receiver<SaveRequest> requests,
                        std::optional<Sender<SaveFailure>> failures = std::nullopt,
                        std::optional<Sender<SaveWritten>> written = std::nullopt);

// The seconds of the final line: shortest plain decimal, no ".0" for whole numbers (0.0123, 2).
std::string format_seconds(double seconds);

} // namespace quarvane::saves
