#pragma once

// The configuration of one hosted game: written as JSON by the host screen, read by the hosting game
// control, then shared read-only by every thread of the server.

#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/json/secret_text.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarvane::server {

using json::SecretText;

struct PublishingInfo {
    std::string server_name;
    SecretText server_owner_jwt;
    bool use_udp_relay = false;

    friend bool operator==(const PublishingInfo&, const PublishingInfo&) = default;
    static constexpr auto json_record() {
        return json::record<PublishingInfo>(
            "PublishingInfo", json::field("server_name", &PublishingInfo::server_name),
            json::field("server_owner_jwt", &PublishingInfo::server_owner_jwt),
            json::field("use_udp_relay", &PublishingInfo::use_udp_relay));
    }
};

struct Seconds {
    std::uint64_t count = 0;
    friend bool operator==(const Seconds&, const Seconds&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("Seconds", &Seconds::count); }
};
struct Minutes {
    std::uint64_t count = 0;
    friend bool operator==(const Minutes&, const Minutes&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("Minutes", &Minutes::count); }
};
struct Hours {
    std::uint64_t count = 0;
    friend bool operator==(const Hours&, const Hours&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("Hours", &Hours::count); }
};
struct Days {
    std::uint64_t count = 0;
    friend bool operator==(const Days&, const Days&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("Days", &Days::count); }
};
using ConfigTimeUnits = std::variant<Seconds, Minutes, Hours, Days>;

struct SteamAdmin {
    std::string id;
    friend bool operator==(const SteamAdmin&, const SteamAdmin&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("Steam", &SteamAdmin::id); }
};
struct ItchAdmin {
    std::uint64_t id = 0;
    friend bool operator==(const ItchAdmin&, const ItchAdmin&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("Itch", &ItchAdmin::id); }
};
using AdminUserEntry = std::variant<SteamAdmin, ItchAdmin>;

inline constexpr std::uint16_t kDefaultPortNumber = 8431;

struct GameServerConfig {
    std::string content_path;
    std::optional<std::string> load_fallback;
    std::string autosave_name;
    std::optional<std::uint64_t> autosave_count;
    ConfigTimeUnits autosave_interval;
    bool autosave_when_nobody_is_connected = false;
    bool pause_when_nobody_is_connected = false;
    std::optional<SecretText> require_password;
    std::vector<AdminUserEntry> admin_users;
    bool allow_unauthenticated_users = false;
    std::optional<SecretText> admin_password;
    bool use_dev_infra = false;
    std::uint16_t port_number = kDefaultPortNumber;
    std::optional<PublishingInfo> publishing;

    friend bool operator==(const GameServerConfig&, const GameServerConfig&) = default;
    static constexpr auto json_record() {
        using C = GameServerConfig;
        return json::record<C>(
            "GameServerConfig", json::field("content_path", &C::content_path),
            json::field("load_fallback", &C::load_fallback), json::field("autosave_name", &C::autosave_name),
            json::field("autosave_count", &C::autosave_count),
            json::field("autosave_interval", &C::autosave_interval),
            json::field("autosave_when_nobody_is_connected", &C::autosave_when_nobody_is_connected),
            json::field("pause_when_nobody_is_connected", &C::pause_when_nobody_is_connected),
            json::field("require_password", &C::require_password),
            json::field("admin_users", &C::admin_users),
            json::field("allow_unauthenticated_users", &C::allow_unauthenticated_users),
            json::field("admin_password", &C::admin_password),
            json::field("use_dev_infra", &C::use_dev_infra).defaulted(),
            json::field("port_number", &C::port_number).defaulted(),
            json::field("publishing", &C::publishing));
    }
};

// One configuration text, whole: any refusal refuses all of it.
std::expected<GameServerConfig, json::Error> read_game_server_config_json(std::string_view text);

// Compact, every key written, `null` for what is absent.
std::string encode_game_server_config(const GameServerConfig& config);

// The debug form, with the three secrets shown as `Some("<redacted>")`.
std::string debug_game_server_config(const GameServerConfig& config);

// Seconds between two autosaves: the count times the unit's length. A product past 64 bits saturates
// instead of wrapping, and 0 s is used as 1 s, the smallest period the configuration can state, so the
// timer never spins.
std::uint64_t autosave_period(const ConfigTimeUnits& interval);

// The progress line start-up prints when the period used differs from the one configured; none
// otherwise.
std::optional<std::string> autosave_period_note(const ConfigTimeUnits& interval);

} // namespace quarvane::server
