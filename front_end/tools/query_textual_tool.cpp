/*
 * Fills the query panel with figures for the tile under the mouse, or for the last world tile
 * hovered while the mouse is over the UI. Each frame Hover first hides the section titles and econ
 * rows. Each row helper then shows its own label and, when it has figures, its section title, so
 * an empty section stays hidden. The surface view adds name, consumption, traffic and economy; the
 * underground view shows the network panel and zeroes the surface rows. Econ rows are cloned from
 * a template on demand and reused by index across frames.
 */
#include "tools/query_textual_tool.h"

#include <cmath>
#include <limits>

#include "sim_client.h"
#include "ui/ui2.h"

namespace {

constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kRed = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// A traffic maximum that means "no limit".
constexpr std::uint32_t kUnlimited = 0xFFFFFFFF;

// Names used to build the consume row node names when those rows are cleared underground.
const char* const kUtilities[] = {"water", "sewer", "power"};

// The percentage rounded half up for the panel. The figure comes from the simulation as a float: a NaN
// reads 0 and a huge value stops at the int64 limits instead of reaching an undefined conversion.
std::int64_t RoundedPercent(float percent) {
    // Adding 0.5 and then truncating rounds half up: 84.5 gives 85.0 and then 85. A negative value
    // truncates toward zero, so -2.7 gives -2.2 and then -2.
    const double v = static_cast<double>(percent) + 0.5;
    if (std::isnan(v)) return 0;
    // 9.2e18 is just under 2^63 (about 9.223e18), so every value reaching the cast fits in int64.
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

float PercentFraction(float percent) {
    // Turns a percentage into a fraction for the colour ramp, so 85 becomes 0.85.
    return static_cast<float>(static_cast<double>(percent) * 0.01);
}

std::string Pair(std::uint64_t a, std::uint64_t b) {
    // Two figures as "30 / 100".
    return std::to_string(a) + " / " + std::to_string(b);
}

} // namespace

void QueryTextualTool::Activate() {
    ui_->SetShown("query - panel", true);
    ui_->SetShown("query - stem", true);
    // Forgets the tile from the previous activation, so the panel stays unfilled until the mouse
    // is over the world.
    tile_.reset();
}

void QueryTextualTool::Deactivate() {
    ui_->SetShown("query - panel", false);
    ui_->SetShown("query - stem", false);
    // Also clears the highlight that Hover sets on the simulation every frame.
    sim_->ClearHoveredTile();
}

void QueryTextualTool::Hover(bool /*dragging*/, std::int32_t mouse_x, std::int32_t mouse_y, bool ui_hovered) {
    // Over the interface the panel stays on the last tile of the world the mouse was over, its figures
    // still refreshed: a click on a button asks nothing about the tile behind it.
    if (!ui_hovered) tile_ = std::pair{mouse_x, mouse_y};
    // Until the mouse has been over the world once since Activate, there is no tile and nothing is
    // drawn.
    if (!tile_) return;
    const auto [x, y] = *tile_;
    ui_->SetText("query - coords", "(" + std::to_string(x) + ", " + std::to_string(y) + ")");
    // Titles and econ rows start hidden every frame. The helpers show them again only for rows
    // with figures, so a section left from the previous tile does not linger.
    ui_->SetShown("query - util - title", false);
    ui_->SetShown("query - traffic - title", false);
    ui_->SetShown("query - tax - label", false);
    ResetEconRows();

    const UtilInfoAnswer util = sim_->QueryUtilInfo(x, y);
    // The answer's figures are the low 32 bits of unsigned amounts.
    auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    ProvideRow("water", u(util.water_provider_used_capacity), u(util.water_provider_total_capacity));
    ProvideRow("sewer", u(util.sewer_provider_used_capacity), u(util.sewer_provider_total_capacity));
    ProvideRow("power", u(util.power_provider_used_capacity), u(util.power_provider_total_capacity));

    if (sim_->SurfaceView()) {
        ui_->SetText("query - name", sim_->QueryText(x, y));
        ConsumeRow("water", u(util.water_consumer_requirement), u(util.water_consumer_receiving));
        ConsumeRow("sewer", u(util.sewer_consumer_requirement), u(util.sewer_consumer_receiving));
        ConsumeRow("power", u(util.power_consumer_requirement), u(util.power_consumer_receiving));

        const TrafficInfoAnswer traffic = sim_->QueryTrafficInfo(x, y);
        const float percent = traffic.road_usage_percent;
        // The car and bus maxima alone decide whether the road aggregate row appears.
        RoadAggregateRow(traffic.car_max, traffic.bus_max, percent);
        TrafficRow("car", traffic.car_usage, traffic.car_max, percent);
        TrafficRow("bus", traffic.bus_usage, traffic.bus_max, percent);
        TrafficRow("truck", traffic.truck_usage, traffic.truck_max, percent);
        // Foot and pushcart traffic have no maximum, so kUnlimited makes TrafficRow print the
        // usage alone in white.
        TrafficRow("foot traffic", traffic.foot_traffic, kUnlimited, percent);
        TrafficRow("pushcart traffic", traffic.pushcart_traffic, kUnlimited, percent);

        const EconInfoAnswer econ = sim_->QueryEconInfo(x, y);
        // A zero tax leaves the label hidden, as the reset above left it.
        if (econ.tax != 0) {
            ui_->SetShown("query - tax - label", true);
            ui_->SetText("query - tax - value", std::to_string(econ.tax));
        }
        // The answer gives met as a number, and any nonzero value colours the row green.
        auto row = [&](const char* label, const MarketFigures& m) {
            EconRow(label, m.amount, m.cap, m.met != 0);
        };
        // Each label reads the opposite side's figures: "(Supplying)" takes the demand figures and
        // "(Demanding)" the supply ones.
        row("(Supplying) Workforce", econ.workforce_demand);
        row("(Demanding) Workforce", econ.workforce_supply);
        row("(Supplying) Shopping", econ.shopping_demand);
        row("(Demanding) Shopping", econ.shopping_supply);
        row("(Supplying) Production", econ.production_demand);
        row("(Demanding) Production", econ.production_supply);
        row("(Supplying) Raw Materials", econ.raw_materials_demand);
        row("(Demanding) Raw Materials", econ.raw_materials_supply);

        sim_->UtilNetworkPanelHide(ui_);
    } else {
        ui_->SetText("query - name", "Underground");
        sim_->UtilNetworkPanelShow(ui_, x, y);
        // Zero maxima hide the aggregate row and every traffic row, because a zero max means no
        // row.
        RoadAggregateRow(0, 0, 0);
        for (const char* kind : {"car", "bus", "truck", "foot traffic", "pushcart traffic"})
            TrafficRow(kind, 0, 0, 0);
        // What a building consumes is a surface figure: a row left from the last surface frame would show
        // numbers of another tile.
        for (const char* utility : kUtilities)
            ConsumeRow(utility, 0, 0);
    }
    // Runs every frame, over the UI too, and uses the remembered tile.
    sim_->SetHoveredTile(x, y);
}

void QueryTextualTool::ProvideRow(const std::string& utility, std::uint32_t used, std::uint32_t total) {
    const std::string label = "query - " + utility + " provide - label";
    // No provider capacity hides the row, which also keeps the division below from ever dividing
    // by zero.
    if (total == 0) {
        ui_->SetShown(label, false);
        return;
    }
    ui_->SetShown("query - util - title", true);
    ui_->SetShown(label, true);
    const std::string value = "query - " + utility + " provide - value";
    ui_->SetText(value, Pair(used, total));
    // 30 used of 100 gives a fraction of 0.3 for the ramp; use above capacity gives a fraction
    // above 1.
    ui_->SetTextColor(value, ColorRampFromFraction(static_cast<float>(used) / static_cast<float>(total)));
}

void QueryTextualTool::ConsumeRow(const std::string& utility, std::uint32_t requirement,
                                  std::uint32_t receiving) {
    const std::string label = "query - " + utility + " consume - label";
    if (requirement == 0) {
        ui_->SetShown(label, false);
        return;
    }
    ui_->SetShown("query - util - title", true);
    ui_->SetShown(label, true);
    const std::string value = "query - " + utility + " consume - value";
    ui_->SetText(value, Pair(receiving, requirement));
    // 40 of 50 shows red; receiving equal to or above the requirement shows green.
    ui_->SetTextColor(value, receiving < requirement ? kRed : kGreen);
}

void QueryTextualTool::TrafficRow(const std::string& kind, std::uint32_t usage, std::uint32_t max,
                                  float percent) {
    const std::string label = "query - traffic - " + kind + " - label";
    // A zero max hides the row. The underground view relies on this to clear every traffic row.
    if (max == 0) {
        ui_->SetShown(label, false);
        return;
    }
    ui_->SetShown("query - traffic - title", true);
    ui_->SetShown(label, true);
    const std::string value = "query - traffic - " + kind + " - value";
    if (max == kUnlimited) {
        ui_->SetText(value, std::to_string(usage));
        ui_->SetTextColor(value, kWhite);
    } else {
        ui_->SetText(value, Pair(usage, max));
        // The colour comes from the road's shared usage percent, not from this kind's usage
        // against its max.
        ui_->SetTextColor(value, ColorRampFromFraction(PercentFraction(percent)));
    }
}

void QueryTextualTool::RoadAggregateRow(std::uint32_t car_max, std::uint32_t bus_max, float percent) {
    const std::string label = "query - traffic - road aggregate - label";
    // A max of 0 or kUnlimited is not a real limit, so the row shows only when car or bus has one.
    auto limited = [](std::uint32_t max) { return max != 0 && max != kUnlimited; };
    if (!limited(car_max) && !limited(bus_max)) {
        ui_->SetShown(label, false);
        return;
    }
    ui_->SetShown(label, true);
    const std::string value = "query - traffic - road aggregate - value";
    ui_->SetTextColor(value, ColorRampFromFraction(PercentFraction(percent)));
    ui_->SetText(value, std::to_string(RoundedPercent(percent)) + "%");
}

void QueryTextualTool::EconRow(const std::string& label, std::uint64_t first, std::uint64_t second,
                               bool met) {
    // A zero second figure adds no row and takes no slot number.
    if (second == 0) return;
    ui_->SetShown("query - econ - title", true);
    // Slots are numbered in show order within the frame, so the first shown row is #0.
    const int n = econ_rows_shown_++;
    const std::string suffix = " #" + std::to_string(n);
    // The suffixed nodes for a slot are created only the first time a frame needs that many rows.
    // For example, frames with 3, 2 and then 4 rows create one more node set only in the last
    // frame.
    if (econ_rows_created_ < econ_rows_shown_) {
        ui_->Instantiate("query - any econ - label", suffix);
        ++econ_rows_created_;
    }
    const std::string label_node = "query - any econ - label" + suffix;
    ui_->SetShown(label_node, true);
    ui_->SetText(label_node, label);
    const std::string value_node = "query - any econ - value" + suffix;
    ui_->SetText(value_node, Pair(first, second));
    ui_->SetTextColor(value_node, met ? kGreen : kRed);
}

void QueryTextualTool::ResetEconRows() {
    ui_->SetShown("query - econ - title", false);
    // Only the slots shown last frame are hidden. The count then returns to 0, so EconRow numbers
    // from #0 again.
    for (int n = 0; n < econ_rows_shown_; ++n)
        ui_->SetShown("query - any econ - label #" + std::to_string(n), false);
    econ_rows_shown_ = 0;
}
