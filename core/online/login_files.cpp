/*
 * Loads, saves and removes the login files kept in the player's preferences directory: the cached
 * login and the locally blocked users, both as JSON. Loading reads at most kMaxLoginFileBytes and
 * decodes with a nesting limit. It scrubs quoted file text out of any parse error, so a printed
 * error does not repeat a string or variant name from the file. Saving writes the file atomically
 * with a mode chosen per file and only prints a failure to stderr, so callers get no result.
 * Removing the cached login stays silent when the file is absent.
 */
#include "core/online/login_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/base/atomic_file.h"
#include "core/base/json/codec.h"
#include "core/base/json/reader.h"
#include "core/base/os_error.h"
#include "core/base/quote_text.h"
#include "core/base/utf8.h"

namespace quarvane::online {

namespace {

// The reader's own limit counts the outermost value, so 129 lets 128 levels open.
constexpr int kMaxDepth = 129;

// Joins with the platform's path separator; an absolute file name would replace dir entirely.
std::string join(std::string_view dir, std::string_view file) {
    return (std::filesystem::path(dir) / file).string();
}

// The system's description of an error, as the failure lines print it.
std::string os_error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

// `message` without any text of the file it came from: a string found where something else was
// expected, or an unknown variant's name, may be the login token itself.
std::string without_file_text(std::string message) {
    // Cuts the quoted string out: "invalid type: string \"abc\", expected u64" becomes "invalid
    // type: string, expected u64". The scan steps over escaped characters, so an escaped quote
    // does not end the string early. An unterminated string is cut to the end of the message.
    constexpr std::string_view kString = "string \"";
    if (const auto at = message.find(kString); at != std::string::npos) {
        std::size_t end = at + kString.size();
        while (end < message.size() && message[end] != '"')
            end += message[end] == '\\' ? 2 : 1;
        // Erasure starts two characters back, at the space before the opening quote, and runs
        // through the closing quote.
        message.erase(at + kString.size() - 2, std::min(end + 1, message.size()) - (at + kString.size() - 2));
    }
    constexpr std::string_view kVariant = "unknown variant `";
    // "unknown variant `Foo`, expected one of `A`, `B`" loses the space and the quoted name and
    // becomes "unknown variant, expected one of `A`, `B`". The marker is searched for from the
    // back, so a name that itself contains it is still removed whole.
    if (message.starts_with(kVariant)) {
        auto end = message.rfind("`, expected ");
        if (end == std::string::npos || end < kVariant.size())
            end = message.rfind("`, there are no variants");
        if (end != std::string::npos && end >= kVariant.size() - 1) {
            message.erase(kVariant.size() - 2, end + 1 - (kVariant.size() - 2));
        }
    }
    return message;
}

template <class T>
std::expected<T, json::Error> parse(std::string_view text) {
    json::Reader reader(text, kMaxDepth);
    // Values of keys that are skipped still count toward the nesting limit.
    reader.set_strict_skip(true);
    T out{};
    // Both a failed decode and a false reader.end() return the reader's error, with its message
    // scrubbed.
    if (!json::Codec<T>::decode(reader, out) || !reader.end()) {
        json::Error error = reader.take_error();
        error.message = without_file_text(std::move(error.message));
        return std::unexpected(std::move(error));
    }
    return out;
}

template <class T>
std::expected<T, IoOrParseError> load(std::string_view pref_dir, std::string_view file) {
    // Io and Parse stay apart, so callers can tell an unreadable file from a corrupt one.
    const auto text = read_file(join(pref_dir, file), kMaxLoginFileBytes);
    if (!text) return std::unexpected(IoOrParseError{IoOrParseError::Io{text.error()}});
    auto value = parse<T>(*text);
    if (!value) return std::unexpected(IoOrParseError{IoOrParseError::Parse{std::move(value.error())}});
    return std::move(*value);
}

template <class T>
void save(std::string_view pref_dir, std::string_view file, const T& value, mode_t mode,
          std::string_view failure) {
    const std::string path = join(pref_dir, file);
    const auto written = write_file_atomically(path, json::encode_message(value), mode);
    // A failed write is only reported, as "Failed to write locally blocked users to <quoted path>:
    // <message> (os error N)"; the caller is not told.
    if (!written) {
        std::fputs(fmt::format("{}{}: {}\n", failure, quote_text(utf8_lossy(path), C1Controls::Escape),
                               os_error_text(written.error()))
                       .c_str(),
                   stderr);
    }
}

} // namespace

// The shapes are Io(...) for a system code, Io(Custom { kind: InvalidInput, error: "..." }) for an
// error without one, and Parse(Error("msg", line: 3, column: 7)).
std::string IoOrParseError::debug() const {
    if (const auto* io = std::get_if<Io>(&value)) {
        if (io->error.code) return "Io(" + os_error_debug(io->error.code) + ")";
        return fmt::format("Io(Custom {{ kind: InvalidInput, error: {} }})",
                           json::msg::debug_quoted(io->error.message()));
    }
    const json::Error& error = std::get<Parse>(value).error;
    return fmt::format("Parse(Error({}, line: {}, column: {}))", json::msg::debug_quoted(error.message),
                       error.line, error.column);
}

std::expected<JwtOrUnauth, json::Error> parse_cached_auth(std::string_view text) {
    return parse<JwtOrUnauth>(text);
}

std::expected<LocallyBlockedUsers, json::Error> parse_locally_blocked_users(std::string_view text) {
    return parse<LocallyBlockedUsers>(text);
}

std::expected<JwtOrUnauth, IoOrParseError> load_cached_auth(std::string_view pref_dir) {
    return load<JwtOrUnauth>(pref_dir, kCachedAuthFile);
}

void save_cached_auth(std::string_view pref_dir, const JwtOrUnauth& login) {
    // The login token is a credential: the player's alone to read, whatever the umask.
    save(pref_dir, kCachedAuthFile, login, 0600, "Failed to write Tormuvale auth JWT cache to ");
}

std::expected<LocallyBlockedUsers, IoOrParseError> load_locally_blocked_users(std::string_view pref_dir) {
    return load<LocallyBlockedUsers>(pref_dir, kBlockedUsersFile);
}

void save_locally_blocked_users(std::string_view pref_dir, const LocallyBlockedUsers& users) {
    // The block list is no credential, so it takes the wider mode.
    save(pref_dir, kBlockedUsersFile, users, 0666, "Failed to write locally blocked users to ");
}

void remove_cached_auth(std::string_view pref_dir) {
    const std::string path = join(pref_dir, kCachedAuthFile);
    std::error_code error;
    (void)std::filesystem::status(path, error);
    // A file that is absent, or whose status cannot be read, is left alone without a word.
    if (error || !std::filesystem::exists(std::filesystem::status(path, error))) return;
    // remove returns false with no error when the file vanished after the check; only a real error
    // is printed.
    if (!std::filesystem::remove(path, error) && error) {
        std::fputs(fmt::format("Auth JWT cache appears to exist at {} but can't be removed: {}\n",
                               quote_text(utf8_lossy(path), C1Controls::Escape), os_error_text(error))
                       .c_str(),
                   stderr);
    }
}

} // namespace quarvane::online
