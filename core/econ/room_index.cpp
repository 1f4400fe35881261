/*
 * Keeps, per 16-tile chunk of an anchor, the summed room each standing building offers, so that
 * `room_near` can bound a survey's totals without exploring. `update` first takes out the room
 * recorded for an anchor in `counted_` from its chunk and from `total_`, then adds the present
 * room, so chunk sums and the total always equal the sum over `counted_`. A chunk is dropped when
 * its building count falls to zero, which keeps `chunks_` to occupied chunks for both equality and
 * the scan in `room_near`.
 */
#include "core/econ/room_index.h"

#include "core/base/broken_invariant.h"

#include <algorithm>
#include <limits>

namespace quarvane {

namespace {

// Floor division, so negative coordinates fall in the chunk to their left: -1 and -16 give -1, -17
// gives -2, 15 gives 0.
std::int64_t chunk_of(std::int64_t v) {
    return v >= 0 ? v / RoomIndex::kChunk : -((-v + RoomIndex::kChunk - 1) / RoomIndex::kChunk);
}

// Market counts must match; a mismatch is a broken invariant rather than a partial sum.
void add_into(SurveyTotals& into, const SurveyTotals& from) {
    if (into.size() != from.size()) broken_invariant("room totals of different market counts");
    for (std::size_t i = 0; i < into.size(); ++i) {
        into[i].supply_offered += from[i].supply_offered;
        into[i].demand_offered += from[i].demand_offered;
    }
}

// Takes out what `add_into` put in. Sums and differences are both taken modulo 2^64, so a sum that
// wrapped comes back exactly and the kept index always equals a fresh count.
void take_from(SurveyTotals& from, const SurveyTotals& room) {
    if (from.size() != room.size()) broken_invariant("room totals of different market counts");
    for (std::size_t i = 0; i < from.size(); ++i) {
        from[i].supply_offered -= room[i].supply_offered;
        from[i].demand_offered -= room[i].demand_offered;
    }
}

SurveyTotals new_survey_totals_like(const SurveyTotals& t) {
    return SurveyTotals(t.size());
}

} // namespace

// Starts at UINT16_MAX, so a lot with no modes on any tile returns that maximum.
std::uint16_t cheapest_time_cost(const TransitLotProto& lot) {
    std::uint16_t cheapest = std::numeric_limits<std::uint16_t>::max();
    for (const auto& tile : lot.tiles)
        for (const auto& [mode, rec] : tile->thru)
            cheapest = std::min(cheapest, rec.time_cost);
    return cheapest;
}

std::uint64_t survey_reach(std::uint16_t cheapest) {
    if (cheapest == 0) return std::numeric_limits<std::uint64_t>::max();
    // Each step costs at least twice the cheapest crossing. For example, with cheapest 5, the
    // reach is the budget divided by 10.
    return kExploreBudget / (2u * std::uint64_t{cheapest});
}

RoomIndex::RoomIndex(const MarketNames& markets) : total_(new_survey_totals(markets)) {}

RoomIndex::RoomIndex(const BuildingsMap& buildings, const MarketNames& markets) : RoomIndex(markets) {
    for (const auto& [tile, b] : buildings) {
        // Every tile of a building maps to the same record, so counting only at its anchor adds
        // each building once.
        if (tile == b->anchor) update(tile, b.get()); // once per building, at its anchor
    }
}

void RoomIndex::update(TilePos anchor, const PlacedBldg* now) {
    if (now != nullptr && now->anchor != anchor) broken_invariant("room of a building under another anchor");
    auto it = counted_.find(anchor);
    if (it != counted_.end()) {
        // The stored room is subtracted rather than recomputed, because the building's market
        // state may have changed since it was added.
        take_from_chunk(it->second.chunk, it->second.room);
        counted_.erase(it);
    }
    // As the surveys count: nothing of a building under construction.
    if (now == nullptr || now->under_construction()) return;
    const auto [w, h] = now->extent();
    // Grows only, so `room_near` widens chunks enough for every building ever counted.
    max_extent_ = std::max({max_extent_, w, h});
    Counted c{
        TilePos{static_cast<std::int32_t>(chunk_of(anchor.x)), static_cast<std::int32_t>(chunk_of(anchor.y))},
        new_survey_totals_like(total_)};
    // Capped at UINT32_MAX per building, the same cap summary surveys use.
    add_capped(c.room, *now, std::numeric_limits<std::uint32_t>::max());
    add_to_chunk(c.chunk, c.room);
    counted_.emplace(anchor, std::move(c));
}

void RoomIndex::add_to_chunk(TilePos chunk, const SurveyTotals& room) {
    auto [it, fresh] = chunks_.try_emplace(chunk);
    if (fresh) it->second.room = new_survey_totals_like(total_);
    add_into(it->second.room, room);
    ++it->second.buildings;
    add_into(total_, room);
}

void RoomIndex::take_from_chunk(TilePos chunk, const SurveyTotals& room) {
    auto it = chunks_.find(chunk);
    if (it == chunks_.end() || it->second.buildings == 0) broken_invariant("room taken from an empty chunk");
    take_from(it->second.room, room);
    // Erasing an emptied chunk keeps `chunks_` to occupied chunks only.
    if (--it->second.buildings == 0) chunks_.erase(it);
    take_from(total_, room);
}

SurveyTotals RoomIndex::room_near(TilePos origin, std::int32_t w, std::int32_t h, std::uint64_t reach) const {
    constexpr std::uint64_t kFar = std::uint64_t{1} << 40;
    // Reaches at or beyond 2^40 are treated as the whole city before any coordinate arithmetic is
    // done with them.
    if (reach >= kFar) return total_;
    const std::int64_t r = static_cast<std::int64_t>(reach);
    const std::int64_t lot_x0 = origin.x, lot_x1 = std::int64_t{origin.x} + w - 1;
    const std::int64_t lot_y0 = origin.y, lot_y1 = std::int64_t{origin.y} + h - 1;
    // Buildings anchored in a chunk have their tiles in the chunk widened by the widest building
    // towards larger x and y. Such a building can be reached only when that area comes within `reach`
    // steps of the lot: the reachable tiles form a diamond around the lot, not a square.
    const auto gap = [](std::int64_t lo, std::int64_t hi, std::int64_t lot_lo, std::int64_t lot_hi) {
        // Distance between two intervals on one axis; 0 when they overlap.
        return std::max<std::int64_t>({0, lo - lot_hi, lot_lo - hi});
    };
    const std::int64_t spread = max_extent_ - 1;
    const auto within_reach = [&](std::int64_t cx, std::int64_t cy) {
        const std::int64_t dx = gap(cx * kChunk, cx * kChunk + kChunk - 1 + spread, lot_x0, lot_x1);
        const std::int64_t dy = gap(cy * kChunk, cy * kChunk + kChunk - 1 + spread, lot_y0, lot_y1);
        return dx + dy <= r;
    };
    // The low edge also subtracts `spread`, because chunks further left hold buildings whose tiles
    // extend right toward the lot. For a 1×1 lot at (0,0) with r=3 and spread 0, this gives chunks
    // -1 to 0.
    const std::int64_t x0 = chunk_of(lot_x0 - r - spread), x1 = chunk_of(lot_x1 + r);
    const std::int64_t y0 = chunk_of(lot_y0 - r - spread), y1 = chunk_of(lot_y1 + r);
    SurveyTotals out(total_.size());
    // When the window of chunks is at least as large as the number of occupied chunks, scanning
    // `chunks_` does less work than probing every cell of the window.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) >= static_cast<std::int64_t>(chunks_.size())) {
        for (const auto& [chunk, c] : chunks_)
            if (within_reach(chunk.x, chunk.y)) add_into(out, c.room);
        return out;
    }
    for (std::int64_t cy = y0; cy <= y1; ++cy) {
        for (std::int64_t cx = x0; cx <= x1; ++cx) {
            if (!within_reach(cx, cy)) continue;
            auto it = chunks_.find(TilePos{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)});
            if (it != chunks_.end()) add_into(out, it->second.room);
        }
    }
    return out;
}

} // namespace quarvane
