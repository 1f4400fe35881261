/*
 * Finds, names and rotates numbered autosave files. split_path divides the configured autosave
 * name into a directory and a base name. list_autosave_indices reads that directory and keeps, in
 * an ascending set, the indices of entries named "<base>_<digits>.json.gz".
 * select_next_autosave_path creates the directory, takes one above the highest index and names the
 * oldest files to remove so that the configured count holds. autosave_name_for_new_world adds a
 * stamp, then a counter, until the name has no autosaves.
 */
#include "core/server/autosaves.h"

#include "core/base/json/error.h"
#include "core/base/log_line.h"
#include "core/base/os_error.h"
#include "core/base/quote_text.h"
#include "core/base/utf8.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

namespace quarvane::server {
namespace {

// Used both to build autosave names and to recognise them, so the files that are written match the
// scan.
constexpr std::string_view kSuffix = ".json.gz";

// The parent and the last component of a path written as text, as a path library sees them: trailing
// separators do not count; "/" and "" have no parent; ".." names no file.
struct PathParts {
    std::optional<std::string> parent;
    std::optional<std::string> file_name;
};

// Examples: "saves/auto/" gives parent "saves" and file "auto"; "auto" gives parent "" and file
// "auto"; "/auto" gives "/" and "auto"; "a/.." gives parent "a" and no file name; "//" gives
// neither.
PathParts split_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty() || path == "/") return {};
    const std::size_t slash = path.rfind('/');
    PathParts parts;
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (slash == std::string_view::npos)
        parts.parent = "";
    else if (slash == 0)
        parts.parent = "/";
    else
        parts.parent = std::string(path.substr(0, slash));
    if (last != "..") parts.file_name = std::string(last);
    return parts;
}

// The debug form of a directory entry's name: a file name need not be UTF-8, so bytes that are not
// are shown as \xNN inside the quotes.
std::string debug_os_name(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return json::msg::debug_quoted(bytes);
    std::string out = "\"";
    while (!bytes.empty()) {
        const auto bad = find_utf8_error(bytes);
        const std::size_t good = bad ? bad->valid_up_to : bytes.size();
        const std::string quoted = quote_text(bytes.substr(0, good), C1Controls::Escape);
        // Each valid run is quoted, and the quoted form's first and last characters are dropped so
        // that all runs sit inside one pair of quotes: "ab", byte FF, "c" becomes "ab\xFFc" in
        // quotes.
        out.append(quoted, 1, quoted.size() - 2);
        bytes.remove_prefix(good);
        if (!bad) break;
        for (std::size_t i = 0; i < bad->invalid_len; ++i)
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[i]));
        bytes.remove_prefix(bad->invalid_len);
    }
    return out + "\"";
}

// An unsigned decimal with an optional leading "+", all of it digits, within 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view number) {
    // Examples: "+7" and "007" give 7; "", "+", "-1", "7a" and any value past 2^64 - 1 give none.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// The index of an autosave of `base` named `name`, none for anything else.
std::optional<std::uint64_t> autosave_index(std::string_view name, std::string_view base) {
    if (!name.ends_with(kSuffix)) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
    // The last underscore splits off the index, so a base may itself hold underscores:
    // "my_city_12.json.gz" gives 12 for base "my_city" and nothing for base "my".
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    const auto index = parse_index(stem.substr(underscore + 1));
    if (!index || stem.substr(0, underscore) != base) return std::nullopt;
    return index;
}

std::string debug_index_set(const std::set<std::uint64_t>& indices) {
    // Braces are doubled for fmt; an empty set prints as "{}".
    return fmt::format("{{{}}}", fmt::join(indices, ", "));
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Like `mkdir -p` with mode 0777 before the umask; an existing directory is no error.
std::error_code create_directories(const std::string& dir) {
    std::error_code error;
    if (dir.empty()) return error;
    // Makes each prefix that ends before a '/', starting after the first character so that a
    // leading '/' is not a prefix of its own: "a/b/c" makes "a", "a/b", then "a/b/c". Only the
    // outcome of the last mkdir survives the loop.
    for (std::size_t pos = dir.find('/', 1);; pos = dir.find('/', pos + 1)) {
        const std::string prefix = dir.substr(0, pos);
        // EEXIST counts as success because the directory may already be there; a non-directory of
        // that name is caught by the stat below.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            error = last_os_error();
        else
            error.clear();
        if (pos == std::string::npos) break;
    }
    if (error) return error;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return last_os_error();
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

} // namespace

std::string AutosavePathError::debug() const {
    switch (kind) {
    case Kind::DetermineParentPath:
        return "DetermineParentPath";
    case Kind::DetermineBaseFileName:
        return "DetermineBaseFileName";
    case Kind::ReadDir:
        return fmt::format("ReadDir({})", os_error_debug(os));
    case Kind::IndexExhausted:
        return "IndexExhausted";
    }
    // An empty text for a value outside the four kinds.
    return {};
}

std::string autosave_file_name(std::string_view autosave_name, std::uint64_t index) {
    return fmt::format("{}_{}{}", autosave_name, index, kSuffix);
}

std::expected<std::set<std::uint64_t>, AutosavePathError>
list_autosave_indices(std::string_view autosave_name) {
    const PathParts parts = split_path(autosave_name);
    // A name of "" or "/" has no parent; one whose last component is ".." has no base name.
    if (!parts.parent)
        return std::unexpected(AutosavePathError{AutosavePathError::Kind::DetermineParentPath, {}});
    if (!parts.file_name)
        return std::unexpected(AutosavePathError{AutosavePathError::Kind::DetermineBaseFileName, {}});

    // An empty parent is the empty path, which names no directory to list.
    std::unique_ptr<DIR, DirCloser> dir(parts.parent->empty() ? nullptr : ::opendir(parts.parent->c_str()));
    // The empty parent gets a made-up not-found error; otherwise the errno from opendir is kept.
    if (!dir) {
        const std::error_code error = parts.parent->empty()
                                          ? std::make_error_code(std::errc::no_such_file_or_directory)
                                          : last_os_error();
        return std::unexpected(AutosavePathError{AutosavePathError::Kind::ReadDir, error});
    }
    std::set<std::uint64_t> indices;
    for (;;) {
        // readdir returns null both at the end and on error, so errno is cleared first and checked
        // afterwards.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                return std::unexpected(AutosavePathError{AutosavePathError::Kind::ReadDir, last_os_error()});
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Names that are not valid UTF-8 are printed and skipped, never matched.
        if (!is_valid_utf8(name)) {
            print_err(
                "Ignoring file in autosave parent directory because can't cast it to standard string: {}",
                debug_os_name(name));
            continue;
        }
        // The set keeps indices ascending and merges duplicates; "auto_7" and "auto_07" both parse
        // to 7.
        if (const auto index = autosave_index(name, *parts.file_name)) indices.insert(*index);
    }
    print_out("Existing autosave indices for {}: {}", json::msg::debug_quoted(autosave_name),
              debug_index_set(indices));
    return indices;
}

std::expected<AutosavePlan, AutosavePathError> select_next_autosave_path(const GameServerConfig& config) {
    const std::string& name = config.autosave_name;
    const PathParts parts = split_path(name);
    // Neither a missing parent nor a failed mkdir stops the rotation here; the listing below
    // returns the error when there is one.
    if (!parts.parent) {
        print_err("Failed to get parent directory for {}", json::msg::debug_quoted(name));
    } else if (const std::error_code error = create_directories(*parts.parent)) {
        print_err("Failed to create intermediate directories for {}: {}",
                  json::msg::debug_quoted(*parts.parent), os_error_debug(error));
    }

    auto indices = list_autosave_indices(name);
    if (!indices) return std::unexpected(indices.error());

    AutosavePlan plan;
    // With no autosaves found, the first one gets index 0.
    std::uint64_t next = 0;
    if (!indices->empty()) {
        const std::uint64_t highest = *indices->rbegin();
        // The next index would wrap to 0 and sit below the older autosaves.
        if (highest == std::numeric_limits<std::uint64_t>::max())
            return std::unexpected(AutosavePathError{AutosavePathError::Kind::IndexExhausted, {}});
        next = highest + 1;
    }
    // Example: count 3 with {4, 5, 6, 7} found gives 4 - 3 + 1 = 2, so 4 and 5 go, 6 and 7 stay
    // and 8 is written. Count 0 gives K + 1, clamped to K. The size check keeps the unsigned
    // subtraction from wrapping.
    if (config.autosave_count && indices->size() >= *config.autosave_count) {
        // N - 1 of the found autosaves stay, so the one about to be written makes N; 0 acts like 1.
        std::size_t remove = indices->size() - *config.autosave_count + 1;
        if (remove > indices->size()) remove = indices->size();
        for (auto it = indices->begin(); remove > 0; ++it, --remove)
            plan.delete_after_write.push_back(autosave_file_name(name, *it));
    }
    plan.next_path = autosave_file_name(name, next);
    print_out("Selected next autosave path: {}", json::msg::debug_quoted(plan.next_path));
    return plan;
}

namespace {

// Whether the directory of `autosave_name` holds an autosave of it; false when it cannot be listed.
bool has_autosaves(const std::string& autosave_name) {
    const PathParts parts = split_path(autosave_name);
    // A path that cannot be split or whose directory cannot be opened counts as having no
    // autosaves, and nothing is printed.
    if (!parts.parent || !parts.file_name || parts.parent->empty()) return false;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(parts.parent->c_str()));
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (autosave_index(entry->d_name, *parts.file_name)) return true;
    }
    return false;
}

} // namespace

std::string autosave_name_for_new_world(std::string_view autosave_name, std::string_view world_stamp) {
    std::string name(autosave_name);
    if (!has_autosaves(name)) return name;
    const std::string stamped = fmt::format("{}-{}", autosave_name, world_stamp);
    name = stamped;
    // Example: "saves/auto" with stamp "w1" becomes "saves/auto-w1", then "saves/auto-w1-2", "-3"
    // and so on while those hold autosaves.
    for (std::uint64_t n = 2; has_autosaves(name); ++n)
        name = fmt::format("{}-{}", stamped, n);
    return name;
}

} // namespace quarvane::server
