#pragma once

// Saves below the save directory: the listing for the menus, their order, saving under a name, the
// record of the most recent save, and the query that tries to load every save.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvane::saves {

struct CurrentSave;

struct SaveDirEntry {
    std::string display_name;   // prefix + save name, U+FFFD for bytes that are not UTF-8
    std::filesystem::path path; // the file's path as the file system gives it
};

struct SaveListEntry {
    std::string path; // the full path as UTF-8, U+FFFD for bytes that are not UTF-8
    bool loads = false;
};

inline constexpr std::string_view kMostRecentSaveFile = "most-recent-save.txt";

// A save name to record in most-recent-save.txt of `save_dir` once its save is written.
struct RecentSaveRecord {
    std::string save_dir;
    std::string name;
};

// Appends every file ending in ".json" or ".json.gz" below `dir`, depth first in the directory's own
// order; symbolic links are never followed. Nothing is opened and nothing printed.
void list_save_dir(std::filesystem::path dir, std::vector<SaveDirEntry>& out, std::string prefix);

// The save-name order: full Unicode lower-case forms compared in code point order.
bool save_name_less(std::string_view a, std::string_view b);
// Stable sort of a listing by display name in that order.
void sort_save_listing(std::vector<SaveDirEntry>& entries);
// The same, handing back each sorted entry's key (`keys[i]` belongs to `entries[i]`).
void sort_save_listing(std::vector<SaveDirEntry>& entries, std::vector<std::u16string>& keys);
// The key that order compares: the name's full lower-case form, U+FFFD for bytes that are not UTF-8.
std::u16string save_name_key(std::string_view name);
// Below, equal to or above zero as key `a` sorts before, with or after key `b`.
int compare_save_name_keys(std::u16string_view a, std::u16string_view b);
// The index of the listed save whose name equals `name` in that order, if any (binary search over a
// sorted listing).
std::optional<std::size_t> find_save_name(const std::vector<SaveDirEntry>& sorted, std::string_view name);

// Why a typed save name is refused, or nothing when it may be used: an absolute name, a ".."
// component or a NUL character would place the file outside the save directory.
std::optional<std::string> save_name_fault(std::string_view name);

// The path of the save named `name`: the save directory joined with the name and ".json.gz".
std::string save_path_for(std::string_view save_dir, std::string_view name);

// Saving under a name, the steps around the write itself: refuses a bad name ("Can't save under the
// name '{}': {}" on standard output, nothing requested), creates the missing directories, then calls
// `request` with the path and the record to make once the save is written (the save writer writes
// most-recent-save.txt only after the file is in place). Returns whether the save was requested.
template <class Request>
bool save_under_name(std::string_view save_dir, std::string_view name, Request&& request);

// The path of the most recent save, or nothing when most-recent-save.txt is missing, unreadable, not
// UTF-8 or names a refused name. One trailing line break ("\n" or "\r\n") is not part of the name.
std::optional<std::string> read_most_recent_save(std::string_view save_dir);
// Records `name` as the most recent save; prints "Can't write most recent save name to '{}': {}" on
// standard error on failure.
void write_most_recent_save(std::string_view save_dir, std::string_view name);

// Every .json / .json.gz file below `dir` with whether it loads.
void query_saves_with_validity(std::filesystem::path dir, std::vector<SaveListEntry>& out);
std::vector<SaveListEntry> collect_saves_with_validity(std::filesystem::path dir);

namespace detail {
// Steps 1-2 of saving under a name; false when the name is refused.
bool prepare_save_under_name(std::string_view save_dir, std::string_view name, std::string& path);
} // namespace detail

template <class Request>
bool save_under_name(std::string_view save_dir, std::string_view name, Request&& request) {
    std::string path;
    if (!detail::prepare_save_under_name(save_dir, name, path)) return false;
    request(std::move(path), RecentSaveRecord{std::string(save_dir), std::string(name)});
    return true;
}

} // namespace quarvane::saves
