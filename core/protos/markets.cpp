/*
 * Numbers the markets of a decoded manifest and answers lookups by name or by index. Each by-index
 * accessor goes through config for its range check.
 */
#include "core/protos/markets.h"

#include "core/base/broken_invariant.h"

#include <fmt/format.h>

namespace quarvane {

MarketNames::MarketNames(const AllMarketsConfig& config) {
    markets_.reserve(config.markets.size());
    for (const auto& [name, market] : config.markets) {
        // A market's index is its position in markets_, assigned in the map's iteration order; the
        // names come from a map, so emplace never meets a repeat.
        by_name_.emplace(name, markets_.size());
        markets_.emplace_back(name, market);
    }
}

std::optional<std::size_t> MarketNames::index_of(std::string_view name) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

const MarketConfig& MarketNames::config(std::size_t index) const {
    if (index >= markets_.size()) {
        broken_invariant(
            fmt::format("market index {} out of range: the manifest has {} markets", index, markets_.size()));
    }
    return markets_[index].second;
}

const std::string& MarketNames::name(std::size_t index) const {
    // Called only for its range check, before markets_ is indexed directly.
    config(index);
    return markets_[index].first;
}

std::uint8_t MarketNames::value(std::size_t index) const {
    return config(index).value;
}

bool MarketNames::is_freight(std::size_t index) const {
    return config(index).is_freight;
}

MarketNames load_markets_json(const std::filesystem::path& proto_dir) {
    return MarketNames(AllMarketsConfig::parse(proto_dir / "markets.json"));
}

} // namespace quarvane
