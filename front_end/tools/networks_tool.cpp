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
    start_x_ = x;
    start_y_ = y;
}

void NetworksTool::MouseUp(std::int32_t x, std::int32_t y) {
    // Every release sounds, whether or not the run is then built.
    sound_->PlaySound("ui/bldg_placement.ogg");
    end_x_ = x;
    end_y_ = y;
    Apply(true);
}

void NetworksTool::Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (dragging) {
        end_x_ = x;
        end_y_ = y;
    } else {
        if (ui_hovered) return;
        start_x_ = end_x_ = x;
        start_y_ = end_y_ = y;
    }
    Apply(false);
}

void NetworksTool::Apply(bool commit) {
    // Bounds and counters in 64 bits: a corner may sit at an int32 limit.
    const std::int64_t x0 = std::min<std::int64_t>(start_x_, end_x_);
    const std::int64_t x1 = std::max<std::int64_t>(start_x_, end_x_);
    const std::int64_t y0 = std::min<std::int64_t>(start_y_, end_y_);
    const std::int64_t y1 = std::max<std::int64_t>(start_y_, end_y_);
    const std::string name = ProtoName();
    const bool surface = OnSurface();
    const std::int64_t unit = sim_->BuildingCost(name);

    // The run: along the longer extent, through the start's row or column; vertical on a tie.
    const bool horizontal = x1 - x0 > y1 - y0;
    const std::int64_t first = horizontal ? x0 : y0;
    const std::int64_t last = horizontal ? x1 : y1;
    auto tile = [&](std::int64_t i) {
        return horizontal ? std::pair{static_cast<std::int32_t>(i), start_y_}
                          : std::pair{start_x_, static_cast<std::int32_t>(i)};
    };

    std::int64_t cost = 0;
    for (std::int64_t i = first; i <= last; ++i) {
        const auto [x, y] = tile(i);
        if (!ExistsAt(x, y)) cost = SaturatingAdd(cost, unit);
    }
    const bool affordable = cost <= sim_->TreasuryBalance();

    if (commit) {
        if (!affordable) return;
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
    // A road's prototype has no friendly name of its own, so the tile's text is the road's name.
    return sim_->QueryText(x, y) == kRoad;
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
