#include "core/menus/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/atomic_file.h"
#include "core/base/log_line.h"
#include "core/base/read_file.h"
#include "core/base/ron/typed.h"

namespace quarvane {

std::string settings_path(std::string_view pref_dir) {
    std::string path(pref_dir);
    if (!path.ends_with('/')) path += '/';
    path += "settings.ron";
    return path;
}

std::expected<Settings, ron::Error> parse_settings(std::string_view text,
                                                   std::vector<std::string_view>* refused,
                                                   std::vector<std::string_view>* unknown) {
    Settings settings;
    auto notes = ron::read_text(text, ron::Config::settings(), settings);
    if (!notes) return std::unexpected(std::move(notes.error()));
    if (refused) refused->insert(refused->end(), notes->refused.begin(), notes->refused.end());
    if (unknown) unknown->insert(unknown->end(), notes->skipped.begin(), notes->skipped.end());
    return settings;
}

namespace {

// The record's fields in its order, each with the copy of its value from one record to another.
struct FieldCopy {
    std::string_view name;
    void (*copy)(Settings& to, const Settings& from);
};

#define QUARVANE_SETTINGS_FIELD(f)                                                                           \
    {                                                                                                        \
#f, [](Settings & to, const Settings& from) { to.f = from.f; }                                       \
    }
constexpr FieldCopy kFieldCopies[] = {
    QUARVANE_SETTINGS_FIELD(fullscreen),          QUARVANE_SETTINGS_FIELD(ui_scaling_step),
    QUARVANE_SETTINGS_FIELD(edge_scroll_enabled), QUARVANE_SETTINGS_FIELD(mouse_move_is_absolute),
    QUARVANE_SETTINGS_FIELD(master_volume),       QUARVANE_SETTINGS_FIELD(music_volume),
    QUARVANE_SETTINGS_FIELD(sfx_volume),          QUARVANE_SETTINGS_FIELD(mute_in_background),
    QUARVANE_SETTINGS_FIELD(scroll_invert),       QUARVANE_SETTINGS_FIELD(use_dev_infra),
};
#undef QUARVANE_SETTINGS_FIELD

// The text with its comments ("//" to the line's end, "/* */") made blanks; a line end stays.
std::string without_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            const std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
            out += ' ';
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            out += '\n';
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

Settings recover_settings(std::string_view text, std::vector<std::string_view>* kept) {
    Settings settings;
    bool set[std::size(kFieldCopies)] = {};
    const std::string plain = without_comments(text);
    std::size_t start = 0;
    while (start <= plain.size()) {
        const std::size_t end = plain.find_first_of(",()\n", start);
        const std::string_view piece = trimmed(std::string_view(plain).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? plain.size() + 1 : end + 1;
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmed(piece.substr(0, colon));
        for (std::size_t i = 0; i < std::size(kFieldCopies); ++i) {
            if (kFieldCopies[i].name != name) continue;
            std::vector<std::string_view> refused;
            const auto alone = parse_settings("(" + std::string(piece) + ")", &refused);
            if (alone && refused.empty()) {
                kFieldCopies[i].copy(settings, *alone);
                set[i] = true;
            }
        }
    }
    if (kept)
        for (std::size_t i = 0; i < std::size(kFieldCopies); ++i)
            if (set[i]) kept->push_back(kFieldCopies[i].name);
    return settings;
}

std::string format_settings(const Settings& settings) {
    // A flat record of scalars always fits the writer's limits.
    return *ron::encode_pretty(settings);
}

namespace {

bool identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names a settings text gives values to: every identifier followed by a colon, outside strings, in
// text order. A file that does not read is cut apart by guesswork; this finds the names also where a
// missing comma joined two fields into one piece.
std::vector<std::string_view> named_in(std::string_view plain) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < plain.size();) {
        const char c = plain[i];
        if (c == '"') {
            for (++i; i < plain.size() && plain[i] != '"'; ++i)
                if (plain[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (!identifier_char(c) || (c >= '0' && c <= '9')) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < plain.size() && identifier_char(plain[i]))
            ++i;
        const std::size_t colon = plain.find_first_not_of(" \t\r\n", i);
        if (colon != std::string_view::npos && plain[colon] == ':')
            names.push_back(plain.substr(start, i - start));
    }
    return names;
}

bool is_field(std::string_view name) {
    return std::any_of(std::begin(kFieldCopies), std::end(kFieldCopies),
                       [&](const FieldCopy& f) { return f.name == name; });
}

// The edit distance of two short names (insertions, deletions, substitutions), or more than `limit`.
std::size_t distance_within(std::string_view a, std::string_view b, std::size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// A name the file gives that is no setting, and the setting it may have been meant for: one the file
// leaves out whose name is at most two letters away.
struct UnknownName {
    std::string name;
    std::string_view meant;
};

// The names that are no setting, each once: the first few for the player, and how many more there are.
struct UnknownNames {
    std::vector<UnknownName> told;
    std::size_t more = 0;
    bool empty() const { return told.empty(); }
    std::size_t size() const { return told.size() + more; }
};

// The longest name quoted to the player, and how many are named before the rest are counted.
constexpr std::size_t kLongestQuotedName = 40;
constexpr std::size_t kMostNamesTold = 8;

// The names among `candidates` that are no setting, in order; `named` is every name the file gives, so
// a setting it gives is never the one suggested.
UnknownNames unknown_names(const std::vector<std::string_view>& candidates,
                           const std::vector<std::string_view>& named) {
    bool given[std::size(kFieldCopies)] = {};
    for (std::size_t i = 0; i < std::size(kFieldCopies); ++i)
        given[i] = std::find(named.begin(), named.end(), kFieldCopies[i].name) != named.end();
    UnknownNames out;
    std::unordered_set<std::string_view> seen;
    for (const std::string_view name : candidates) {
        if (is_field(name) || !seen.insert(name).second) continue;
        if (out.told.size() == kMostNamesTold) {
            ++out.more;
            continue;
        }
        UnknownName unknown{std::string(name.substr(0, kLongestQuotedName)), {}};
        if (name.size() > kLongestQuotedName) {
            unknown.name += "...";
        } else {
            std::size_t best = 3;
            for (std::size_t i = 0; i < std::size(kFieldCopies); ++i) {
                if (given[i]) continue;
                if (const std::size_t d = distance_within(name, kFieldCopies[i].name, 2); d < best) {
                    best = d;
                    unknown.meant = kFieldCopies[i].name;
                }
            }
        }
        out.told.push_back(std::move(unknown));
    }
    return out;
}

// What the player is told of a settings file that was not taken whole.
struct Findings {
    // The reader's error, or the reason the file could not be read; none for a file that read.
    std::optional<std::string> error;
    // Nothing of the file was used: every setting took its default.
    bool all_reset = false;
    // Settings the file gives a value for that was not taken, in the record's order.
    std::vector<std::string_view> reset;
    UnknownNames unknown;
};

// The notice's text: a title line, then what happened, in words that claim no more than happened.
std::string notice_text(const std::string& path, const Findings& f, const std::optional<std::string>& copy) {
    std::string title;
    if (f.all_reset)
        title = "Your settings were reset";
    else if (!f.reset.empty())
        title = f.reset.size() == 1 ? "A setting was reset" : "Some settings were reset";
    else if (!f.unknown.empty())
        title = f.unknown.size() == 1 ? "A setting was not understood" : "Some settings were not understood";
    else
        title = "The settings file has a mistake";

    std::string text = title + "\n";
    if (f.error)
        text += fmt::format("The settings file '{}' has an error ({}).", path, *f.error);
    else
        text += fmt::format("The settings file '{}' was read, but not all of it could be used.", path);
    if (f.all_reset)
        text += "\nEvery setting is back at its default.";
    else if (!f.reset.empty())
        text += fmt::format("\nBack at {}: {}.", f.reset.size() == 1 ? "its default" : "their defaults",
                            fmt::join(f.reset, ", "));
    else if (f.unknown.empty())
        text += "\nEvery setting in it was read all the same.";
    if (!f.unknown.empty()) {
        text += f.unknown.size() == 1 ? "\nNot a setting of this game, so left out: "
                                      : "\nNot settings of this game, so left out: ";
        for (std::size_t i = 0; i < f.unknown.told.size(); ++i) {
            const UnknownName& u = f.unknown.told[i];
            text += (i == 0 ? "" : ", ") + u.name;
            if (!u.meant.empty()) text += fmt::format(" (if {} was meant, it is at its default)", u.meant);
        }
        if (f.unknown.more > 0) text += fmt::format(" and {} more", f.unknown.more);
        text += ".";
    }
    if (copy) text += fmt::format("\nYour file is kept as '{}'.", *copy);
    return text;
}

// Keeps the player's file beside it before the settings are written over it: from `text` when it was
// read, else copied. Gives the copy's path, or why none could be kept.
std::expected<std::string, std::string> keep_copy(const std::string& path, const std::string* text) {
    const std::string copy = path + std::string(kUnreadableSuffix);
    auto copied = text ? write_file_atomically(copy, *text) : copy_file_atomically(path, copy);
    if (!copied) return std::unexpected(copied.error().message());
    return copy;
}

// The player's file that does not read: one line naming it and the reader's error, and a copy kept
// beside it (a regular file only). `text` is what was read, when it was; `kept` the fields that still
// read. Returns the notice for the player.
std::string report_unreadable(const std::string& path, Findings findings, const std::string* text,
                              bool regular, const std::vector<std::string_view>& kept) {
    std::string line = fmt::format("Can't read settings file '{}': {}; ", path, *findings.error);
    if (kept.empty())
        line += "using the defaults";
    else
        line += fmt::format("keeping {}, the defaults for the rest", fmt::join(kept, ", "));
    std::optional<std::string> copy;
    if (regular) {
        const auto copied = keep_copy(path, text);
        if (copied) {
            copy = *copied;
            line += fmt::format(", the file is kept as '{}'", *copy);
        } else {
            line += fmt::format(", and no copy could be kept as '{}{}': {}", path, kUnreadableSuffix,
                                copied.error());
        }
    }
    print_err("{}", line);
    return notice_text(path, findings, copy);
}

// A file that reads, with values out of range or names that are no setting: a line for each, and the
// file kept, since the next write of the settings leaves them out.
std::string report_leftovers(const std::string& path, const std::string& text,
                             const std::vector<std::string_view>& refused,
                             const std::vector<std::string_view>& skipped) {
    Findings findings;
    std::string lines;
    for (const std::string_view field : refused)
        lines += fmt::format("Settings: `{}` is not a volume from 0.0 to 1.0; using its default\n", field);
    for (const FieldCopy& field : kFieldCopies)
        if (std::find(refused.begin(), refused.end(), field.name) != refused.end())
            findings.reset.push_back(field.name);
    findings.unknown = unknown_names(skipped, named_in(without_comments(text)));
    for (const UnknownName& unknown : findings.unknown.told)
        lines += fmt::format("Settings: `{}` is not a setting; left out\n", unknown.name);
    if (findings.unknown.more > 0)
        lines += fmt::format("Settings: {} more names are not settings; left out\n", findings.unknown.more);
    std::optional<std::string> copy;
    if (const auto copied = keep_copy(path, &text)) {
        copy = *copied;
        lines += fmt::format("Settings: the file is kept as '{}'\n", *copy);
    } else {
        lines += fmt::format("Settings: no copy of the file could be kept as '{}{}': {}\n", path,
                             kUnreadableSuffix, copied.error());
    }
    print_line(stderr, lines);
    return notice_text(path, findings, copy);
}

} // namespace

Settings load_settings(std::string_view pref_dir, std::string* notice) {
    const std::string path = settings_path(pref_dir);
    const auto text = read_file(path, kMaxSettingsFileBytes);
    if (!text) {
        const ReadFileError& error = text.error();
        // No file yet is the first start: the defaults, silently.
        if (error.kind == ReadFileError::Kind::Open && error.code == std::errc::no_such_file_or_directory)
            return Settings{};
        Findings findings;
        findings.error = error.message();
        findings.all_reset = true;
        std::string told = report_unreadable(path, std::move(findings), nullptr,
                                             error.kind == ReadFileError::Kind::TooLarge, {});
        if (notice) *notice = std::move(told);
        return Settings{};
    }
    std::vector<std::string_view> refused;
    std::vector<std::string_view> skipped;
    const auto settings = parse_settings(*text, &refused, &skipped);
    if (!settings) {
        // One typo costs one setting: every field that still reads alone is kept.
        const ron::Error& error = settings.error();
        std::vector<std::string_view> kept;
        Settings recovered = recover_settings(*text, &kept);
        const std::string plain = without_comments(*text);
        const std::vector<std::string_view> named = named_in(plain);
        Findings findings;
        findings.error = fmt::format("line {}, column {}: {}", error.line, error.column, error.message);
        findings.all_reset = kept.empty() && named.empty();
        for (const FieldCopy& field : kFieldCopies)
            if (std::find(named.begin(), named.end(), field.name) != named.end() &&
                std::find(kept.begin(), kept.end(), field.name) == kept.end())
                findings.reset.push_back(field.name);
        findings.unknown = unknown_names(named, named);
        std::string told = report_unreadable(path, std::move(findings), &*text, true, kept);
        if (notice) *notice = std::move(told);
        return recovered;
    }
    if (!refused.empty() || !skipped.empty()) {
        std::string told = report_leftovers(path, *text, refused, skipped);
        if (notice) *notice = std::move(told);
    }
    return *settings;
}

std::expected<void, std::error_code> save_settings(std::string_view pref_dir, const Settings& settings) {
    const std::string path = settings_path(pref_dir);
    // A settings.ron that is a link to the player's own file stays one: the file behind it is replaced.
    const auto target = write_target_of(path);
    const std::expected<void, std::error_code> written =
        target ? write_file_atomically(*target, format_settings(settings)) : std::unexpected(target.error());
    if (!written)
        std::fputs(fmt::format("Failed to write settings file at path '{}' because of error '{}'\n", path,
                               written.error().message())
                       .c_str(),
                   stderr);
    return written;
}

} // namespace quarvane
