/*
 * Walks the save directory to list save files, orders and looks up their names by case-folded
 * Unicode keys, checks typed save names, and keeps the one-line record of the most recent save.
 * Both walks share the readdir loop shape and kind_of, which trusts the entry's d_type and falls
 * back to lstat, so links are never followed. Sorting, comparing and searching all build their
 * keys through lower_utf16, which keeps them consistent with one another; find_save_name needs a
 * listing already sorted by sort_save_listing. query_saves_with_validity differs from
 * list_save_dir by reporting errors and fully loading each file it finds.
 */
#include "core/saves/listing.h"

#include "core/base/atomic_file.h"
#include "core/base/log_line.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/saves/load_save.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace quarvane::saves {
namespace {

// most-recent-save.txt holds one name; anything longer is not ours.
constexpr std::size_t kMaxRecentNameBytes = 64 * 1024;

// Closes the directory stream whenever the handle leaves scope, including every early return
// below.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Unknown means lstat failed; both walks skip such entries.
enum class EntryKind { Directory, Other, Unknown };

// The entry's own kind; a symbolic link is never followed.
EntryKind kind_of(const std::filesystem::path& dir, const dirent* entry) {
    // d_type answers without a system call; a link reports DT_LNK and so counts as Other, and only
    // DT_UNKNOWN pays for lstat.
    switch (entry->d_type) {
    case DT_DIR:
        return EntryKind::Directory;
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::Other;
    }
    struct stat st {};
    if (::lstat((dir / entry->d_name).c_str(), &st) != 0) return EntryKind::Unknown;
    return S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::Other;
}

// Skipping "." and ".." keeps the recursion from revisiting the directory or its parent.
bool is_dot_entry(const char* name) {
    return (name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0');
}

// The full lower-case form as UTF-16.
std::u16string lower_utf16(std::string_view utf8) {
    // ICU's two-pass pattern: the first call, with no buffer, only measures; its overflow error is
    // reset before the real conversion. Bytes that are not UTF-8 become U+FFFD.
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    u_strFromUTF8WithSub(nullptr, 0, &len, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &err);
    std::u16string wide(static_cast<std::size_t>(len), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), len, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &err);
    err = U_ZERO_ERROR;
    // Measured again because full lower-casing can change the length, e.g. U+0130 lowers to two
    // code units.
    const int32_t lower_len = u_strToLower(nullptr, 0, wide.data(), len, "", &err);
    std::u16string lower(static_cast<std::size_t>(lower_len), u'\0');
    err = U_ZERO_ERROR;
    u_strToLower(lower.data(), lower_len, wide.data(), len, "", &err);
    return lower;
}

// Both keys are rebuilt on every call; the true flag compares in code point order rather than
// UTF-16 unit order.
int compare_names(std::string_view a, std::string_view b) {
    const std::u16string la = lower_utf16(a);
    const std::u16string lb = lower_utf16(b);
    return u_strCompare(la.data(), static_cast<int32_t>(la.size()), lb.data(),
                        static_cast<int32_t>(lb.size()), true);
}

// Adds a slash only when missing: ("saves", "a") and ("saves/", "a") both give "saves/a"; an empty
// dir returns `rest` unchanged.
std::string join_dir(std::string_view dir, std::string_view rest) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += rest;
    return out;
}

} // namespace

// A directory that cannot be opened adds nothing. The prefix grows by one lossy name per level, so
// "b.json.gz" inside "sub" is listed as "sub/b".
void list_save_dir(std::filesystem::path dir, std::vector<SaveDirEntry>& out, std::string prefix) {
    DirHandle handle(::opendir(dir.c_str()));
    if (!handle) return;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle.get());
        if (entry == nullptr) {
            // An unreadable entry ends the enumeration here: the directory stream has no way past it.
            return;
        }
        if (is_dot_entry(entry->d_name)) continue;
        const EntryKind kind = kind_of(dir, entry);
        if (kind == EntryKind::Unknown) continue;
        const std::string_view raw = entry->d_name;
        // Only the display name is made lossy; the stored path keeps the raw bytes so the file can
        // still be opened.
        std::string name = utf8_lossy(raw);
        if (kind == EntryKind::Directory) {
            list_save_dir(dir / entry->d_name, out, prefix + name + "/");
            continue;
        }
        // ".gz" is optional but ".json" is required: "a.json.gz" and "a.json" give "a", while
        // "a.gz" is skipped.
        std::string_view stem = name;
        if (stem.ends_with(".gz")) stem.remove_suffix(3);
        if (!stem.ends_with(".json")) continue;
        stem.remove_suffix(5);
        out.push_back(SaveDirEntry{prefix + std::string(stem), dir / entry->d_name});
    }
}

bool save_name_less(std::string_view a, std::string_view b) {
    return compare_names(a, b) < 0;
}

// The keys are built and dropped here.
void sort_save_listing(std::vector<SaveDirEntry>& entries) {
    std::vector<std::u16string> keys;
    sort_save_listing(entries, keys);
}

// Stable, so names with equal keys such as "Save" and "save" keep their directory order. Entries
// move by their original index into a fresh vector, and keys come back aligned with them.
void sort_save_listing(std::vector<SaveDirEntry>& entries, std::vector<std::u16string>& keys) {
    // Each name's lower-case form is computed once.
    std::vector<std::pair<std::u16string, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keyed.emplace_back(lower_utf16(entries[i].display_name), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return compare_save_name_keys(a.first, b.first) < 0;
    });
    std::vector<SaveDirEntry> sorted;
    sorted.reserve(entries.size());
    keys.clear();
    keys.reserve(entries.size());
    for (auto& key : keyed) {
        sorted.push_back(std::move(entries[key.second]));
        keys.push_back(std::move(key.first));
    }
    entries = std::move(sorted);
}

std::u16string save_name_key(std::string_view name) {
    return lower_utf16(name);
}

int compare_save_name_keys(std::u16string_view a, std::u16string_view b) {
    // ICU answers "equal" for a null pointer, which an empty view may hold.
    static constexpr char16_t kNone[1] = {u'\0'};
    return u_strCompare(a.empty() ? kNone : a.data(), static_cast<int32_t>(a.size()),
                        b.empty() ? kNone : b.data(), static_cast<int32_t>(b.size()), true);
}

// Precondition: `sorted` is in save-name order. With several equal names it returns whichever one
// the search meets first, not necessarily the lowest index; the key of `name` is rebuilt at each
// step.
std::optional<std::size_t> find_save_name(const std::vector<SaveDirEntry>& sorted, std::string_view name) {
    std::size_t lo = 0;
    std::size_t hi = sorted.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int c = compare_names(sorted[mid].display_name, name);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::nullopt;
}

// Each slash-separated component is checked, so "a/../b" is refused while "a/..b" and "..a" pass;
// an empty name has no fault.
std::optional<std::string> save_name_fault(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::string("it holds a NUL character");
    if (name.starts_with('/')) return std::string("it is an absolute path");
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        // The last component runs to the end of the name.
        if (name.substr(start, slash == std::string_view::npos ? name.npos : slash - start) == "..")
            return std::string("it climbs out of the save directory with \"..\"");
        if (slash == std::string_view::npos) return std::nullopt;
        start = slash + 1;
    }
}

// E.g. ("saves", "sub/x") gives "saves/sub/x.json.gz".
std::string save_path_for(std::string_view save_dir, std::string_view name) {
    return join_dir(save_dir, name) + ".json.gz";
}

namespace detail {

// A failure to create the directories is only printed: it still returns true, leaving the write
// itself to fail and report.
bool prepare_save_under_name(std::string_view save_dir, std::string_view name, std::string& path) {
    if (auto fault = save_name_fault(name)) {
        print_out("Can't save under the name '{}': {}", name, *fault);
        return false;
    }
    path = save_path_for(save_dir, name);
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // The parent is empty for a bare name with no directory, and ec then stays clear.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) {
        print_out("Can't create directories: '{}': {}", parent.string(), ec.message());
    }
    return true;
}

} // namespace detail

void write_most_recent_save(std::string_view save_dir, std::string_view name) {
    // The name is written bare, with no line break.
    auto written = write_file_atomically(join_dir(save_dir, kMostRecentSaveFile), name);
    if (!written)
        print_err("Can't write most recent save name to '{}': {}", kMostRecentSaveFile,
                  written.error().message());
}

std::optional<std::string> read_most_recent_save(std::string_view save_dir) {
    // A missing file, or one over the byte bound, gives nothing.
    auto text = read_file(join_dir(save_dir, kMostRecentSaveFile), kMaxRecentNameBytes);
    if (!text) return std::nullopt;
    // The game writes the bare name, but an editor saving the file by hand ends it with a line break.
    std::string_view name = *text;
    if (name.ends_with("\r\n"))
        name.remove_suffix(2);
    else if (name.ends_with('\n'))
        name.remove_suffix(1);
    // The named save file itself is not checked for existence.
    if (!is_valid_utf8(name) || save_name_fault(name)) return std::nullopt;
    return save_path_for(save_dir, name);
}

// Unlike list_save_dir, each failure is printed on standard output and the walk goes on past
// entries whose kind cannot be read.
void query_saves_with_validity(std::filesystem::path dir, std::vector<SaveListEntry>& out) {
    DirHandle handle(::opendir(dir.c_str()));
    if (!handle) {
        print_out("fs error while querying saves: {}",
                  std::error_code(errno, std::system_category()).message());
        return;
    }
    for (;;) {
        // Cleared so that a null readdir can tell the end of the directory apart from a failure.
        errno = 0;
        const dirent* entry = ::readdir(handle.get());
        if (entry == nullptr) {
            if (errno != 0) {
                print_out("fs error while querying saves: {}",
                          std::error_code(errno, std::system_category()).message());
            }
            return;
        }
        if (is_dot_entry(entry->d_name)) continue;
        const EntryKind kind = kind_of(dir, entry);
        if (kind == EntryKind::Unknown) {
            // errno here is the one lstat left in kind_of.
            print_out("fs error while querying saves: {}",
                      std::error_code(errno, std::system_category()).message());
            continue;
        }
        const std::filesystem::path full = dir / entry->d_name;
        if (kind == EntryKind::Directory) {
            query_saves_with_validity(full, out);
            continue;
        }
        std::string text = utf8_lossy(full.native());
        // The suffix test runs on the whole lossy path.
        if (!text.ends_with(".json") && !text.ends_with(".json.gz")) continue;
        // The text names the file: a path that was not UTF-8 names no file and does not load.
        const bool loads = open_and_load_save(std::filesystem::path(text)).has_value();
        out.push_back(SaveListEntry{std::move(text), loads});
    }
}

std::vector<SaveListEntry> collect_saves_with_validity(std::filesystem::path dir) {
    std::vector<SaveListEntry> out;
    query_saves_with_validity(std::move(dir), out);
    return out;
}

} // namespace quarvane::saves
