/*
 * Reads, encodes and debug-prints GameServerConfig through the JSON codec, and turns an autosave
 * interval into seconds. parts splits any interval into a count and a unit length. autosave_period
 * multiplies these two values, and autosave_period_note speaks only when the count is zero.
 */
#include "core/server/game_server_config.h"

#include "core/base/json/codec.h"

#include <limits>

#include <fmt/format.h>

namespace quarvane::server {

std::expected<GameServerConfig, json::Error> read_game_server_config_json(std::string_view text) {
    return json::decode<GameServerConfig>(text);
}

std::string encode_game_server_config(const GameServerConfig& config) {
    return json::encode_message(config);
}

std::string debug_game_server_config(const GameServerConfig& config) {
    return json::debug_string(config);
}

namespace {

struct PeriodParts {
    std::uint64_t count;
    std::uint64_t unit_seconds;
};

// The unit lengths are 1, 60, 3600 and 86400 s; Days is the final branch.
PeriodParts parts(const ConfigTimeUnits& interval) {
    return std::visit(
        [](const auto& v) -> PeriodParts {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Seconds>)
                return {v.count, 1};
            else if constexpr (std::is_same_v<V, Minutes>)
                return {v.count, 60};
            else if constexpr (std::is_same_v<V, Hours>)
                return {v.count, 3600};
            else
                return {v.count, 86400};
        },
        interval);
}

} // namespace

std::uint64_t autosave_period(const ConfigTimeUnits& interval) {
    const auto [count, unit] = parts(interval);
    std::uint64_t seconds = 0;
    // Hours{2} gives 7200; Days{2^50} overflows the 64-bit product and yields the maximum value.
    if (__builtin_mul_overflow(count, unit, &seconds)) return std::numeric_limits<std::uint64_t>::max();
    // A zero count can only come from a zero product here, since an overflow has already returned
    // above.
    return seconds == 0 ? 1 : seconds;
}

std::optional<std::string> autosave_period_note(const ConfigTimeUnits& interval) {
    // Only a zero count changes the period, so a saturated overflow gets no note. Minutes{0} gives
    // "...autosaving every 1 second".
    if (parts(interval).count != 0) return std::nullopt;
    return fmt::format("Autosave interval {} is shorter than the timer allows; autosaving every {} second",
                       json::debug_string(interval), autosave_period(interval));
}

} // namespace quarvane::server
