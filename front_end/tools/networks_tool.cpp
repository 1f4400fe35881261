#include "tools/networks_tool.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "audio/sound_sink.h"
#include "sim_client.h"
#include "tools/tool_colors.h"

namespace {

const std::string kRoad = "roads/road.x.bldg.json";
const std::string kSubwayRail = "subway/subway-rail.x.bldg.json";

// a + b, held at the int64 limit it would cross: a long run of a costly network must not wrap round to
// an affordable price.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace

void NetworksTool::MouseDown(std::int32_t x, std::int32_t y) {
    drag_.Press(x, y);
}

void NetworksTool::MouseUp(std::int32_t x, std::int32_t y) {
    // Every release sounds, whether or not the run is then built.
    sound_->PlaySound("ui/bldg_placement.ogg");
    drag_.Release(x, y);
    Apply(true);
}

void NetworksTool::Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (drag_.Hover(dragging, x, y, ui_hovered)) Apply(false);
}

void NetworksTool::Apply(bool commit) {
    // Bounds and counters in 64 bits: a corner may sit at an int32 limit.
    const std::int64_t x0 = std::min<std::int64_t>(drag_.start_x, drag_.end_x);
    const std::int64_t x1 = std::max<std::int64_t>(drag_.start_x, drag_.end_x);
    const std::int64_t y0 = std::min<std::int64_t>(drag_.start_y, drag_.end_y);
    const std::int64_t y1 = std::max<std::int64_t>(drag_.start_y, drag_.end_y);
    const std::string name = ProtoName();
    const bool surface = OnSurface();
    const std::int64_t unit = sim_->BuildingCost(name);

    // The run: along the longer extent, through the start's row or column; vertical on a tie.
    const bool horizontal = x1 - x0 > y1 - y0;
    const std::int64_t first = horizontal ? x0 : y0;
    const std::int64_t last = horizontal ? x1 : y1;
    auto tile = [&](std::int64_t i) {
        return horizontal ? std::pair{static_cast<std::int32_t>(i), drag_.start_y}
                          : std::pair{drag_.start_x, static_cast<std::int32_t>(i)};
    };

    std::int64_t cost = 0;
    for (std::int64_t i = first; i <= last; ++i) {
        const auto [x, y] = tile(i);
        if (!ExistsAt(x, y)) cost = SaturatingAdd(cost, unit);
    }
    const std::int64_t balance = sim_->TreasuryBalance();
    const bool affordable = cost <= balance;

    if (commit) {
        if (!affordable) {
            RefuseUnaffordable(cost, balance);
            return;
        }
        sim_->DeductCash(cost);
        for (std::int64_t i = first; i <= last; ++i) {
            const auto [x, y] = tile(i);
            PlaceAt(x, y);
        }
        return;
    }

    const std::uint32_t color = affordable ? kGhostAffordable : kGhostUnaffordable;
    for (std::int64_t i = first; i <= last; ++i) {
        const auto [x, y] = tile(i);
        // Joined to the previous and next tile of the run; a lone tile joins nothing.
        const bool has_next = i < last;
        const bool has_prev = i > first;
        const std::uint8_t mask = horizontal ? PackNeighborMask(false, false, has_prev, has_next)
                                             : PackNeighborMask(has_prev, has_next, false, false);
        sim_->DrawGhostBuilding(name, x, y, 0, surface, color, mask, 0);
        if (surface && affordable) sim_->DrawPlacementExtra(name, x, y, 0);
    }
}

std::string RoadsTool::ProtoName() {
    return kRoad;
}

bool RoadsTool::ExistsAt(std::int32_t x, std::int32_t y) {
    // By the prototype, not by the tile's text: that is the name a player reads.
    return sim_->BuildingNamedAt(kRoad, x, y);
}

void RoadsTool::PlaceAt(std::int32_t x, std::int32_t y) {
    sim_->PlaceBuilding(kRoad, x, y, 0);
}

std::string SubwaysTool::ProtoName() {
    return kSubwayRail;
}

bool SubwaysTool::ExistsAt(std::int32_t x, std::int32_t y) {
    return sim_->SubwayAt(x, y);
}

void SubwaysTool::PlaceAt(std::int32_t x, std::int32_t y) {
    sim_->PlaceSubway(x, y);
}

std::string ConduitsTool::ProtoName() {
    return sim_->ConduitProtoName(utility_kind);
}

bool ConduitsTool::ExistsAt(std::int32_t x, std::int32_t y) {
    return sim_->ConduitAt(utility_kind, x, y);
}

void ConduitsTool::PlaceAt(std::int32_t x, std::int32_t y) {
    sim_->PlaceConduit(utility_kind, x, y);
}
