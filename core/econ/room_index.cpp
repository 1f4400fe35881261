#include "core/econ/room_index.h"

#include "core/base/broken_invariant.h"

#include <algorithm>
#include <limits>

namespace quarvane {

namespace {

std::int64_t chunk_of(std::int64_t v) {
    return v >= 0 ? v / RoomIndex::kChunk : -((-v + RoomIndex::kChunk - 1) / RoomIndex::kChunk);
}

void add_into(SurveyTotals& into, const SurveyTotals& from) {
    if (into.size() != from.size()) broken_invariant("room totals of different market counts");
    for (std::size_t i = 0; i < into.size(); ++i) {
        into[i].supply_offered += from[i].supply_offered;
        into[i].demand_offered += from[i].demand_offered;
    }
}

} // namespace

std::uint16_t cheapest_time_cost(const TransitLotProto& lot) {
    std::uint16_t cheapest = std::numeric_limits<std::uint16_t>::max();
    for (const auto& tile : lot.tiles)
        for (const auto& [mode, rec] : tile->thru)
            cheapest = std::min(cheapest, rec.time_cost);
    return cheapest;
}

std::uint64_t survey_reach(std::uint16_t cheapest) {
    if (cheapest == 0) return std::numeric_limits<std::uint64_t>::max();
    return kExploreBudget / (2u * std::uint64_t{cheapest});
}

RoomIndex::RoomIndex(const BuildingsMap& buildings, const MarketNames& markets)
    : total_(new_survey_totals(markets)) {
    for (const auto& [tile, b] : buildings) {
        // Once per building, at its anchor; as the surveys count, without buildings under construction.
        if (tile != b->anchor || b->under_construction()) continue;
        const auto [w, h] = b->extent();
        max_extent_ = std::max({max_extent_, w, h});
        const TilePos chunk{static_cast<std::int32_t>(chunk_of(tile.x)),
                            static_cast<std::int32_t>(chunk_of(tile.y))};
        auto [it, fresh] = chunks_.try_emplace(chunk);
        if (fresh) it->second = new_survey_totals(markets);
        add_capped(it->second, *b, std::numeric_limits<std::uint32_t>::max());
    }
    for (const auto& [chunk, room] : chunks_)
        add_into(total_, room);
}

SurveyTotals RoomIndex::room_near(TilePos origin, std::int32_t w, std::int32_t h, std::uint64_t reach) const {
    // Anchors of buildings with a tile within `reach` of the rectangle lie in this box (a square
    // around the diamond of reachable tiles, widened by the building size towards smaller x and y).
    constexpr std::uint64_t kFar = std::uint64_t{1} << 40;
    if (reach >= kFar) return total_;
    const std::int64_t r = static_cast<std::int64_t>(reach);
    const std::int64_t x0 = chunk_of(std::int64_t{origin.x} - r - (max_extent_ - 1));
    const std::int64_t x1 = chunk_of(std::int64_t{origin.x} + w - 1 + r);
    const std::int64_t y0 = chunk_of(std::int64_t{origin.y} - r - (max_extent_ - 1));
    const std::int64_t y1 = chunk_of(std::int64_t{origin.y} + h - 1 + r);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) >= static_cast<std::int64_t>(chunks_.size())) {
        SurveyTotals out(total_.size());
        for (const auto& [chunk, room] : chunks_)
            if (chunk.x >= x0 && chunk.x <= x1 && chunk.y >= y0 && chunk.y <= y1) add_into(out, room);
        return out;
    }
    SurveyTotals out(total_.size());
    for (std::int64_t cy = y0; cy <= y1; ++cy) {
        for (std::int64_t cx = x0; cx <= x1; ++cx) {
            auto it = chunks_.find(TilePos{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)});
            if (it != chunks_.end()) add_into(out, it->second);
        }
    }
    return out;
}

} // namespace quarvane
