#pragma once

#include "core/base/json/describe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarvane {

// One market of markets.json.
struct MarketConfig {
    // Property tax per unit of a building's minimum demand or supply in this market.
    std::uint8_t value = 0;
    std::array<std::uint8_t, 3> color{};
    bool is_freight = false;

    bool operator==(const MarketConfig&) const = default;

    static constexpr auto json_record() {
        return json::record<MarketConfig>("MarketConfig", json::field("value", &MarketConfig::value),
                                          json::field("color", &MarketConfig::color),
                                          json::field("is_freight", &MarketConfig::is_freight));
    }
};

// The decoded markets.json: market name to its configuration; a repeated name keeps its last value.
struct AllMarketsConfig {
    std::unordered_map<std::string, MarketConfig> markets;

    // Opens and decodes the file; a missing or malformed manifest is a broken invariant whose message
    // names the file and the decoder's error with its position.
    static AllMarketsConfig parse(const std::filesystem::path& path);
};

// The market manifest: markets numbered from 0 in the order of the decoded map (which differs between
// runs, so indices are valid only with the prototype set they were made with).
class MarketNames {
public:
    MarketNames() = default;
    explicit MarketNames(const AllMarketsConfig& config);

    std::size_t len() const { return markets_.size(); }
    // The index of a market, or nothing when the manifest does not have it.
    std::optional<std::size_t> index_of(std::string_view name) const;
    // The three lookups by index require index < len(); otherwise a broken invariant.
    const std::string& name(std::size_t index) const;
    std::uint8_t value(std::size_t index) const;
    bool is_freight(std::size_t index) const;
    const MarketConfig& config(std::size_t index) const;

    const std::vector<std::pair<std::string, MarketConfig>>& markets() const { return markets_; }

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::pair<std::string, MarketConfig>> markets_;
    std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> by_name_;
};

// One entry per market of the manifest, at the market's index.
template <typename T>
struct PerMarket {
    std::vector<T> by_market;

    bool operator==(const PerMarket&) const = default;
};

// Reads markets.json from the prototype directory and numbers its markets.
MarketNames load_markets_json(const std::filesystem::path& proto_dir);

} // namespace quarvane
