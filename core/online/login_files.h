#pragma once

// The two small files of the per-user directory that keep the online state between runs: the login
// the player last entered the online menus with, and the server creators the player blocked. Both are
// compact JSON, read whole within a size cap and written whole (to a temporary file renamed over the
// old one); the login is written readable by the player alone.

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/read_file.h"
#include "core/online/login_record.h"
#include "core/online/tokens.h"

namespace quarvane::online {

inline constexpr std::string_view kCachedAuthFile = "secret-auth-jwt.txt";
inline constexpr std::string_view kBlockedUsersFile = "locally-blocked-users.txt";
// Both files are a few hundred bytes; anything past this (or a pipe, a device) is not read.
inline constexpr std::size_t kMaxLoginFileBytes = std::size_t{1} << 20;

struct LocallyBlockedUsers {
    std::set<AuthProvider> blocked_users;
    static constexpr auto json_record() {
        return json::record<LocallyBlockedUsers>(
            "LocallyBlockedUsers", json::field("blocked_users", &LocallyBlockedUsers::blocked_users));
    }
    friend bool operator==(const LocallyBlockedUsers&, const LocallyBlockedUsers&) = default;
};

// Why a file of the per-user directory did not load. Debug form: "Io(<the system's error>)" or
// "Parse(Error(\"<message>\", line: L, column: C))". A Parse message names the fault and its place but
// never quotes a text of the file, which may hold the login token.
struct IoOrParseError {
    struct Io {
        ReadFileError error;
    };
    struct Parse {
        json::Error error;
    };
    std::variant<Io, Parse> value;

    std::string debug() const;
};

// The files' texts, read by the rules above (surrounding white space, nesting up to 128 levels, no
// text of the file in an error).
std::expected<JwtOrUnauth, json::Error> parse_cached_auth(std::string_view text);
std::expected<LocallyBlockedUsers, json::Error> parse_locally_blocked_users(std::string_view text);

std::expected<JwtOrUnauth, IoOrParseError> load_cached_auth(std::string_view pref_dir);
// A failure is printed on standard error and otherwise dropped.
void save_cached_auth(std::string_view pref_dir, const JwtOrUnauth& login);

std::expected<LocallyBlockedUsers, IoOrParseError> load_locally_blocked_users(std::string_view pref_dir);
// A failure is printed on standard error and otherwise dropped.
void save_locally_blocked_users(std::string_view pref_dir, const LocallyBlockedUsers& users);

// Logs out: removes the cached login when it exists. A failed removal is printed on standard error;
// a missing file, or one whose metadata cannot be read, is left alone silently.
void remove_cached_auth(std::string_view pref_dir);

} // namespace quarvane::online
