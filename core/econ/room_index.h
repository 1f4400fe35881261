#pragma once

// Upper bounds on what a summary-only survey can find, from where the buildings stand. A survey
// explores within a fixed time budget and every step between two tiles costs at least twice the
// cheapest tile time the world offers, so it reaches no tile farther from its lot than that allows;
// the buildings beyond cannot add to its totals.

#include "core/econ/survey.h"

#include <cstdint>
#include <unordered_map>

namespace quarvane {

// The cheapest time to cross one tile of the lot in any mode; UINT16_MAX for a lot without modes.
std::uint16_t cheapest_time_cost(const TransitLotProto& lot);

// How far (in steps between 4-neighbouring tiles) a survey's exploration can get from its lot when no
// tile costs less than `cheapest` to cross; unbounded (UINT64_MAX) when a tile is free to cross.
std::uint64_t survey_reach(std::uint16_t cheapest);

// What the standing buildings still offer, summed per square chunk of the map by the chunk of each
// building's anchor, as summary surveys count it: each building once, none under construction.
class RoomIndex {
public:
    static constexpr std::int32_t kChunk = 16;

    RoomIndex() = default;
    RoomIndex(const BuildingsMap& buildings, const MarketNames& markets);

    // At least what a survey from the rectangle (origin, w columns, h rows) finds when it reaches no
    // tile more than `reach` steps away: the room of every building that could have a tile that near.
    SurveyTotals room_near(TilePos origin, std::int32_t w, std::int32_t h, std::uint64_t reach) const;

    // The whole city's room: no survey finds more in any market.
    const SurveyTotals& total() const { return total_; }

    friend bool operator==(const RoomIndex&, const RoomIndex&) = default;

private:
    std::unordered_map<TilePos, SurveyTotals> chunks_; // keyed by chunk coordinates
    SurveyTotals total_;
    // The widest building standing: a building's tiles lie at most this much minus 1 beyond its anchor.
    std::int32_t max_extent_ = 1;
};

} // namespace quarvane
