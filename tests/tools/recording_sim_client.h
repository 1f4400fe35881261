/*
 * Fakes SimClient for the tool tests. Each override either appends a formatted line to `calls`,
 * appends a Ghost or Outline to the preview lists, or changes the sets and maps that stand for the
 * world. Tests read and reset these public fields directly between steps. The four subscription
 * overrides and the three info queries all go through one private per-kind slot in `watched`. That
 * slot decides whether a Subscribe line is written and whether subscriptions_sent is counted up.
 */
#pragma once

// A SimClient with a small pretend world behind it, recording what the tools ask of it: previews as
// lists, edits and subscriptions as lines in call order. It applies edits the way the core would
// (cash, roads, subway, conduits, zones, overlay), so a test can look at the world afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound_sink.h"
#include "sim_client.h"

namespace quarvane::test {

using Tile = std::pair<std::int32_t, std::int32_t>;

// One DrawGhostBuilding call as received; the defaulted equality lets tests compare whole vectors
// of ghosts.
struct Ghost {
    std::string name;
    std::int32_t x, y;
    std::uint32_t rotation;
    bool surface;
    std::uint32_t color;
    std::uint8_t mask;
    bool operator==(const Ghost&) const = default;
};

// Lets gtest print a Ghost in failure messages: colour as eight hex digits (0xBFFFFFFF prints
// BFFFFFFF), mask as two.
inline std::ostream& operator<<(std::ostream& os, const Ghost& g) {
    return os << fmt::format("{{{} ({}, {}) r{} {} {:08X} {:02X}}}", g.name, g.x, g.y, g.rotation,
                             g.surface ? "surface" : "underground", g.color, g.mask);
}

// One DrawPlacementExtra call as received.
struct Outline {
    std::string name;
    std::int32_t x, y;
    std::uint32_t rotation;
    bool operator==(const Outline&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outline& o) {
    return os << fmt::format("{{{} ({}, {}) r{}}}", o.name, o.x, o.y, o.rotation);
}

// Keeps every requested sound name in the order played, for tests to compare as a vector.
class RecordingSound : public SoundSink {
public:
    void PlaySound(const std::string& name) override { played.push_back(name); }
    std::vector<std::string> played;
};

class RecordingSimClient : public SimClient {
public:
    static constexpr const char* kRoad = "roads/road.x.bldg.json";

    // ---- the pretend world
    std::int64_t treasury = 100000;
    std::map<std::string, std::int64_t> costs; // unknown names cost 0, as in the game
    // Roads and other buildings never share a tile here: PlaceBuilding erases the tile from the
    // other set.
    std::set<Tile> roads;
    std::set<Tile> buildings; // tiles covered by some other building
    std::set<Tile> subway;
    // Indexed by conduit kind, 0 to 2, in the order ConduitProtoName answers: water, sewer, power.
    std::set<Tile> conduits[3];
    // The last zone set on each tile; SetZone also stores 0, so a removal leaves an entry rather
    // than erasing one.
    std::map<Tile, std::int32_t> zones;
    // The view index last written through SetOverlay; ViewIndex answers it.
    std::int32_t overlay = 0;
    // AutoRotatePlacement writes this rotation when set.
    std::optional<std::uint32_t> auto_rotation;
    UtilInfoAnswer util{};
    TrafficInfoAnswer traffic{};
    EconInfoAnswer econ{};
    // What QueryText answers for any tile without road.
    std::string query_text = "Grass";

    // ---- what was asked
    std::vector<Ghost> ghosts;
    std::vector<Outline> outlines;
    std::vector<std::string> calls;
    int auto_rotations = 0;
    // Subscriptions that would reach the simulation, per kind: only a move to another tile sends one.
    std::map<std::string, int> subscriptions_sent;
    // Per kind, the tile currently subscribed, or empty when none; entries appear on first use by
    // Subscribe or Unsubscribe.
    std::map<std::string, std::optional<Tile>> watched;

    // Empties only the preview lists; calls and the world are left as they are.
    void ClearPreviews() {
        ghosts.clear();
        outlines.clear();
    }

    // Counts and logs every call; when auto_rotation is unset the caller's rotation is left as
    // passed.
    void AutoRotatePlacement(const std::string& name, std::int32_t x, std::int32_t y,
                             std::uint32_t& rotation) override {
        ++auto_rotations;
        calls.push_back(fmt::format("AutoRotatePlacement {} {} {}", name, x, y));
        if (auto_rotation) rotation = *auto_rotation;
    }
    void PlaceBuilding(const std::string& name, std::int32_t x, std::int32_t y,
                       std::uint32_t rotation) override {
        calls.push_back(fmt::format("PlaceBuilding {} {} {} {}", name, x, y, rotation));
        // Only the road prototype name goes to `roads`; any other name counts as covering the tile
        // with another building.
        if (name == kRoad) {
            roads.insert({x, y});
            buildings.erase({x, y});
        } else {
            buildings.insert({x, y});
            roads.erase({x, y});
        }
    }
    void DrawGhostBuilding(const std::string& name, std::int32_t x, std::int32_t y, std::uint32_t rotation,
                           bool surface, std::uint32_t color, std::uint8_t piece_code,
                           std::uint8_t kind) override {
        // Every ghost the tools draw is expected to pass kind 0.
        EXPECT_EQ(kind, 0);
        // piece_code is stored in the Ghost's mask field.
        ghosts.push_back({name, x, y, rotation, surface, color, piece_code});
    }
    void DrawPlacementExtra(const std::string& name, std::int32_t x, std::int32_t y,
                            std::uint32_t rotation) override {
        outlines.push_back({name, x, y, rotation});
    }
    std::int64_t BuildingCost(const std::string& name) override {
        const auto it = costs.find(name);
        return it != costs.end() ? it->second : 0;
    }
    std::string ConduitProtoName(std::int32_t kind) override {
        static const char* const names[] = {"utility/water-pipe.x.bldg.json",
                                            "utility/sewer-pipe.x.bldg.json",
                                            "utility/power-wire.x.bldg.json"};
        // kind selects the name by position: 0 water, 1 sewer, 2 power.
        return names[kind];
    }
    std::string QueryText(std::int32_t x, std::int32_t y) override {
        // A road tile reads "Road", the road's display name; every other tile reads query_text.
        return roads.contains({x, y}) ? "Road" : query_text;
    }
    bool BuildingNamedAt(const std::string& name, std::int32_t x, std::int32_t y) override {
        // Answers true only for the road name on a road tile; other buildings are never reported
        // by name.
        return name == kRoad && roads.contains({x, y});
    }
    UtilInfoAnswer QueryUtilInfo(std::int32_t x, std::int32_t y) override {
        // The info queries go through the same subscription slot, so querying one tile frame after
        // frame logs a single Subscribe line.
        Subscribe("UtilInfo", x, y);
        return util;
    }
    TrafficInfoAnswer QueryTrafficInfo(std::int32_t x, std::int32_t y) override {
        Subscribe("TrafficInfo", x, y);
        return traffic;
    }
    EconInfoAnswer QueryEconInfo(std::int32_t x, std::int32_t y) override {
        Subscribe("EconInfo", x, y);
        return econ;
    }
    void UtilNetworkPanelShow(UI2*, std::int32_t x, std::int32_t y) override {
        calls.push_back(fmt::format("UtilNetworkPanelShow {} {}", x, y));
    }
    void UtilNetworkPanelHide(UI2*) override { calls.push_back("UtilNetworkPanelHide"); }
    std::uint32_t ZoneKindFlags(std::int32_t zone) override {
        static const std::uint32_t colors[] = {0, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF};
        return colors[zone];
    }
    // Integer division, so pixel (55, 55) falls on tile (5, 5) and pixels 50 to 59 share a tile.
    void ScreenToTile(std::int32_t sx, std::int32_t sy, std::int32_t* tx, std::int32_t* ty) override {
        // Ten pixels a tile.
        *tx = sx / 10;
        *ty = sy / 10;
    }
    // Removes a road or building on the tile but leaves zones, conduits and subway in place.
    void DemolishBuildingAt(std::int32_t x, std::int32_t y) override {
        calls.push_back(fmt::format("DemolishBuildingAt {} {}", x, y));
        roads.erase({x, y});
        buildings.erase({x, y});
    }
    void SetZone(std::int32_t x, std::int32_t y, std::int32_t zone) override {
        calls.push_back(fmt::format("SetZone {} {} {}", x, y, zone));
        // Overwrites any earlier zone on the tile, so a dragged rectangle leaves one entry per
        // tile.
        zones[{x, y}] = zone;
    }
    void SetOverlay(std::int32_t view_index) override {
        calls.push_back(fmt::format("SetOverlay {}", view_index));
        overlay = view_index;
    }
    std::int32_t ViewIndex() override { return overlay; }
    void DeductCash(std::int64_t amount) override {
        calls.push_back(fmt::format("DeductCash {}", amount));
        treasury -= amount;
    }
    std::int64_t TreasuryBalance() override { return treasury; }
    void PlaceConduit(std::int32_t kind, std::int32_t x, std::int32_t y) override {
        calls.push_back(fmt::format("PlaceConduit {} {} {}", kind, x, y));
        conduits[kind].insert({x, y});
    }
    bool ConduitAt(std::int32_t kind, std::int32_t x, std::int32_t y) override {
        return conduits[kind].contains({x, y});
    }
    // Clears the tile from all three conduit kinds at once.
    void RemoveConduitsAt(std::int32_t x, std::int32_t y) override {
        calls.push_back(fmt::format("RemoveConduitsAt {} {}", x, y));
        for (auto& c : conduits)
            c.erase({x, y});
    }
    bool SubwayAt(std::int32_t x, std::int32_t y) override { return subway.contains({x, y}); }
    void PlaceSubway(std::int32_t x, std::int32_t y) override {
        calls.push_back(fmt::format("PlaceSubway {} {}", x, y));
        subway.insert({x, y});
    }
    void RemoveSubwayAt(std::int32_t x, std::int32_t y) override {
        calls.push_back(fmt::format("RemoveSubwayAt {} {}", x, y));
        subway.erase({x, y});
    }
    void SubscribePassengerReachable(std::int32_t x, std::int32_t y) override {
        Subscribe("PassengerReachable", x, y);
    }
    void SubscribeFreightReachable(std::int32_t x, std::int32_t y) override {
        Subscribe("FreightReachable", x, y);
    }
    void SubscribePathsThru(std::int32_t x, std::int32_t y) override { Subscribe("PathsThru", x, y); }
    void SubscribePathsEnd(std::int32_t x, std::int32_t y) override { Subscribe("PathsEnd", x, y); }
    void UnsubscribePassengerReachable() override { Unsubscribe("PassengerReachable"); }
    void UnsubscribeFreightReachable() override { Unsubscribe("FreightReachable"); }
    void UnsubscribePathsThru() override { Unsubscribe("PathsThru"); }
    void UnsubscribePathsEnd() override { Unsubscribe("PathsEnd"); }
    // Not logged, unlike ClearHoveredTile, so call-order checks see only the clearing.
    void SetHoveredTile(std::int32_t x, std::int32_t y) override { hovered = Tile{x, y}; }
    void ClearHoveredTile() override {
        calls.push_back("ClearHoveredTile");
        hovered.reset();
    }

    std::optional<Tile> hovered;

private:
    // The core's subscription slot: the same tile again sends nothing; another tile ends the old one.
    void Subscribe(const std::string& kind, std::int32_t x, std::int32_t y) {
        // E.g. nothing watched: (4, 4) logs "Subscribe k 4 4" and counts 1; (4, 4) again returns
        // here with nothing logged; (5, 4) logs "Unsubscribe k", then "Subscribe k 5 4", and
        // counts 2.
        auto& w = watched[kind];
        if (w == Tile{x, y}) return;
        if (w) calls.push_back(fmt::format("Unsubscribe {}", kind));
        w = Tile{x, y};
        ++subscriptions_sent[kind];
        calls.push_back(fmt::format("Subscribe {} {} {}", kind, x, y));
    }
    void Unsubscribe(const std::string& kind) {
        // Logs only when a tile is watched, so a second Unsubscribe of the same kind writes
        // nothing.
        auto& w = watched[kind];
        if (w) calls.push_back(fmt::format("Unsubscribe {}", kind));
        w.reset();
    }
};

} // namespace quarvane::test
