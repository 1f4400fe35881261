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
// Kept up to date one building at a time, so that a growing city never recounts itself.
class RoomIndex {
public:
    static constexpr std::int32_t kChunk = 16;

    RoomIndex() = default;
    explicit RoomIndex(const MarketNames& markets);
    RoomIndex(const BuildingsMap& buildings, const MarketNames& markets);

    // The building anchored at `anchor` is now `now`: its earlier room, if any, is replaced by its
    // present room; null (demolished) or a building under construction counts nothing.
    void update(TilePos anchor, const PlacedBldg* now);

    // At least what a survey from the rectangle (origin, w columns, h rows) finds when it reaches no
    // tile more than `reach` steps away: the room of every chunk whose buildings could have a tile
    // that near.
    SurveyTotals room_near(TilePos origin, std::int32_t w, std::int32_t h, std::uint64_t reach) const;

    // The whole city's room: no survey finds more in any market.
    const SurveyTotals& total() const { return total_; }

    // Same buildings counted with the same room. The widest extent is left out: it only ever grows,
    // and a wider one merely makes `room_near` look a little farther.
    friend bool operator==(const RoomIndex& a, const RoomIndex& b) {
        return a.total_ == b.total_ && a.chunks_ == b.chunks_ && a.counted_ == b.counted_;
    }

private:
    struct Chunk {
        SurveyTotals room;
        std::uint32_t buildings = 0;

        friend bool operator==(const Chunk&, const Chunk&) = default;
    };
    // What one counted building adds, kept to take it out again when the building changes.
    struct Counted {
        TilePos chunk;
        SurveyTotals room;

        friend bool operator==(const Counted&, const Counted&) = default;
    };

    void add_to_chunk(TilePos chunk, const SurveyTotals& room);
    void take_from_chunk(TilePos chunk, const SurveyTotals& room);

    std::unordered_map<TilePos, Chunk> chunks_;    // keyed by chunk coordinates; only chunks with buildings
    std::unordered_map<TilePos, Counted> counted_; // keyed by anchor
    SurveyTotals total_;
    // At least the widest building counted so far: a building's tiles lie at most this much minus 1
    // beyond its anchor.
    std::int32_t max_extent_ = 1;
};

} // namespace quarvane
