/*
 * Creates placed buildings and answers questions about them: whether each market meets its
 * minimums, whether a tile lies inside the building, and which tile is the utility corner for a
 * rotation. It also tests two tile rectangles for overlap.
 */
#include "core/econ/placed_bldg.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

std::shared_ptr<PlacedBldg> PlacedBldg::make(BldgProtoRef proto, TilePos anchor, std::uint8_t rotation,
                                             std::size_t market_count,
                                             std::optional<std::uint64_t> construction_start) {
    if (!proto || !proto->econ_proto || !proto->transit_proto)
        broken_invariant("building made from an incomplete prototype");
    auto b = std::make_shared<PlacedBldg>();
    b->market_states.resize(market_count);
    // `econ_proto` is read before `proto` is moved from, because the moved-from pointer is empty
    // afterwards.
    b->econ_proto = proto->econ_proto;
    b->proto = std::move(proto);
    b->anchor = anchor;
    b->construction_start = construction_start;
    b->rotation = rotation;
    return b;
}

bool PlacedBldg::markets_met() const {
    const auto& reqs = econ_proto->by_market.by_market;
    for (std::size_t i = 0; i < market_states.size(); ++i) {
        if (i >= reqs.size()) broken_invariant("building has more market states than requirements");
        const BldgMarketState& s = market_states[i];
        // State i is checked against requirement i. One short side is enough to fail, and a
        // building without market states meets its markets.
        if (s.demand_met < reqs[i].demanding_min || s.supply_given < reqs[i].supplying_min) return false;
    }
    return true;
}

bool PlacedBldg::covers(TilePos t) const {
    const auto [w, h] = extent();
    // The differences are taken in 64 bits so that far-apart coordinates cannot overflow.
    const std::int64_t dx = std::int64_t{t.x} - anchor.x;
    const std::int64_t dy = std::int64_t{t.y} - anchor.y;
    return dx >= 0 && dx < w && dy >= 0 && dy < h;
}

TilePos PlacedBldg::utility_tile() const {
    return utility_tile_of(proto->footprint(), anchor, rotation);
}

TilePos utility_tile_of(Footprint footprint, TilePos anchor, std::uint8_t rotation) {
    const std::int32_t w = footprint[0];
    const std::int32_t h = footprint[1];
    // Only the low two bits count, so rotation 4 acts as 0. For a 3 x 2 footprint anchored at
    // (10,10), rotation 1 gives (11,10) and rotation 2 gives (12,11).
    switch (rotation & 3) {
    case 1:
        return {anchor.x + h - 1, anchor.y};
    case 2:
        return {anchor.x + w - 1, anchor.y + h - 1};
    case 3:
        return {anchor.x, anchor.y + w - 1};
    default:
        return anchor;
    }
}

bool rects_overlap(TilePos a, std::int32_t aw, std::int32_t ah, TilePos b, std::int32_t bw, std::int32_t bh) {
    const std::int64_t ax1 = std::int64_t{a.x} + aw, ay1 = std::int64_t{a.y} + ah;
    const std::int64_t bx1 = std::int64_t{b.x} + bw, by1 = std::int64_t{b.y} + bh;
    // Rectangles are half-open: a at x 0 with width 2 and b at x 2 only touch, so they do not
    // overlap.
    return !(ax1 <= b.x || bx1 <= a.x || ay1 <= b.y || by1 <= a.y);
}

} // namespace quarvane
