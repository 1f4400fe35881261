#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tools/base_tool.h"

class UI2;

// The query panel: what the game knows about the tile under the mouse (coordinates, what stands there,
// the utilities it provides and consumes, the traffic through it, its tax and how its markets are met),
// refilled every frame from three tile queries. Rows without figures are hidden. The panel shows while
// the tool is current; while the mouse is over the interface it keeps to the last tile of the world.
class QueryTextualTool : public BaseTool {
public:
    QueryTextualTool(SimClient* sim, SoundSink* sound, UI2* ui) : BaseTool(sim, sound), ui_(ui) {}

    void Activate() override;
    void Deactivate() override;
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;
    int ViewLayer() override { return kKeepView; }

    // One row each; `utility` is "water", "sewer" or "power", `kind` a traffic kind such as "car".
    void ProvideRow(const std::string& utility, std::uint32_t used, std::uint32_t total);
    void ConsumeRow(const std::string& utility, std::uint32_t requirement, std::uint32_t receiving);
    void TrafficRow(const std::string& kind, std::uint32_t usage, std::uint32_t max, float percent);
    void RoadAggregateRow(std::uint32_t car_max, std::uint32_t bus_max, float percent);
    // Market rows are cloned from a prototype row as needed and numbered in the order they are shown.
    void EconRow(const std::string& label, std::uint64_t first, std::uint64_t second, bool met);
    void ResetEconRows();

    int EconRowsCreated() const { return econ_rows_created_; }

private:
    UI2* ui_;
    std::optional<std::pair<std::int32_t, std::int32_t>> tile_;
    int econ_rows_created_ = 0;
    int econ_rows_shown_ = 0;
};
