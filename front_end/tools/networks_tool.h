#pragma once

#include <cstdint>
#include <string>

#include "tools/base_tool.h"

// Lays a network (road, subway rail, one utility's conduit) along the straight run the player drags
// out: the run takes the drag's longer extent (vertical on a tie) through the drag start's row or
// column. The preview joins the pieces along the run; the price counts only the tiles that do not hold
// the network yet, and on release the run is paid and built only when the treasury covers it all.
class NetworksTool : public BaseTool {
public:
    using BaseTool::BaseTool;

    void MouseDown(std::int32_t x, std::int32_t y) override;
    void MouseUp(std::int32_t x, std::int32_t y) override;
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;
    // The build when `commit`, else the preview.
    void Apply(bool commit);

    // What one kind of network is.
    virtual bool OnSurface() = 0;
    virtual std::string ProtoName() = 0;
    virtual bool ExistsAt(std::int32_t x, std::int32_t y) = 0;
    virtual void PlaceAt(std::int32_t x, std::int32_t y) = 0;

private:
    std::int32_t start_x_ = 0, start_y_ = 0;
    std::int32_t end_x_ = 0, end_y_ = 0;
};

// Roads, on the surface; a tile holds road when its building's name is the road's.
class RoadsTool : public NetworksTool {
public:
    using NetworksTool::NetworksTool;
    bool OnSurface() override { return true; }
    std::string ProtoName() override;
    bool ExistsAt(std::int32_t x, std::int32_t y) override;
    void PlaceAt(std::int32_t x, std::int32_t y) override;
};

// Subway rails, shown underground.
class SubwaysTool : public NetworksTool {
public:
    using NetworksTool::NetworksTool;
    int ViewLayer() override { return kUnderground; }
    bool OnSurface() override { return false; }
    std::string ProtoName() override;
    bool ExistsAt(std::int32_t x, std::int32_t y) override;
    void PlaceAt(std::int32_t x, std::int32_t y) override;
};

// One utility's conduits, shown underground.
class ConduitsTool : public NetworksTool {
public:
    using NetworksTool::NetworksTool;
    int ViewLayer() override { return kUnderground; }
    bool OnSurface() override { return false; }
    std::string ProtoName() override;
    bool ExistsAt(std::int32_t x, std::int32_t y) override;
    void PlaceAt(std::int32_t x, std::int32_t y) override;

    // 0 water, 1 sewer, 2 power; set whenever the tool is chosen.
    std::int32_t utility_kind = 0;
};
