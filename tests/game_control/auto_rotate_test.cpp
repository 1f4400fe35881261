// Automatic rotation of placed buildings towards the road, on small hand-made lots.
#include "core/game_control/auto_rotate.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/front_state/front_harness.h"

namespace quarvane::game_control {
namespace {

using front_state::testing::Harness;
using Lurd = std::array<bool, 4>;

constexpr Lurd kAllSides{true, true, true, true};
constexpr Lurd kNoBus{false, false, false, false};

struct LotSpec {
    const char* name;
    const char* friendly;
    std::uint8_t w = 1;
    std::uint8_t h = 1;
    // The bus's ingress sides of every lot tile, in lot order (y * w + x); nullopt: no bus there.
    std::vector<std::optional<Lurd>> bus = {};
};

std::shared_ptr<const AllProtos> lot_protos() {
    const std::vector<LotSpec> specs = {
        {"nothing.bldg.json", "Nothing"},
        {"road", "Road", 1, 1, {kAllSides}},
        {"bay", "Bus Bay", 1, 1, {Lurd{false, false, true, false}}}, // a bus enters by its right side only
        {"walk", "Path", 1, 1, {std::nullopt}},                      // no bus at all
        {"closed", "Gate", 1, 1, {kNoBus}},                          // a bus lane closed on every side
        {"fire", "Fire Station", 2, 2},
        {"school", "School", 3, 1},
        {"park", "Park", 2, 2},
        // 2 × 3: the front state covers a 3 × 3 square, one column more than the lot.
        {"depot",
         "Depot",
         2,
         3,
         {std::nullopt, std::nullopt, kAllSides, std::nullopt, std::nullopt, kAllSides}},
    };
    auto all = std::make_shared<AllProtos>();
    for (const LotSpec& s : specs) {
        auto p = std::make_shared<BldgProto>();
        p->id = all->protos.size();
        p->name = s.name;
        p->friendly_name = s.friendly;
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->width = std::max(s.w, s.h);
        p->econ_proto = econ;
        auto lot = std::make_shared<TransitLotProto>();
        lot->footprint = {s.w, s.h};
        for (std::size_t i = 0; i < std::size_t{s.w} * s.h; ++i) {
            auto tile = std::make_shared<TransitTileProto>();
            tile->thru[TransitMode::GroundWalk] = TransitTileModeProto{kAllSides, 1, std::nullopt};
            if (i < s.bus.size() && s.bus[i])
                tile->thru[TransitMode::GroundBus] = TransitTileModeProto{*s.bus[i], 1, std::nullopt};
            lot->tiles.push_back(std::move(tile));
        }
        p->transit_proto = lot;
        all->by_name.emplace(p->name, p);
        all->protos.push_back(std::move(p));
    }
    return all;
}

struct Placed {
    const char* name;
    std::int32_t x, y;
    std::uint8_t rotation = 0;
};

// The rotation chosen for `proto` at (5, 5) with `current`, among the given buildings.
std::optional<std::uint8_t> rotation_among(const std::vector<Placed>& city, const char* proto,
                                           std::uint8_t current) {
    Harness h(false, false, lot_protos());
    for (const Placed& b : city)
        h.front->place_building(h.proto(b.name), b.x, b.y, b.rotation, false, false);
    return auto_rotation(*h.proto(proto), *h.front, 5, 5, current);
}

TEST(AutoRotate, FireStationTurnsToTheSideWithMoreBusEntrances) {
    // The fire station covers x 5..6, y 5..6: its sides are the column x = 4 (side 0), the row y = 4
    // (side 1), the column x = 7 (side 2) and the row y = 7 (side 3), proposing rotations 3, 0, 1, 2.
    const std::vector<Placed> up_and_down = {{"road", 5, 4}, {"road", 6, 4}, {"road", 5, 7}, {"road", 6, 7}};
    const struct {
        const char* what;
        std::vector<Placed> city;
        std::uint8_t current;
        std::optional<std::uint8_t> rotation;
    } cases[] = {
        {"two left, one up", {{"road", 4, 5}, {"road", 4, 6}, {"road", 5, 4}}, 0, 3},
        {"one left, two right", {{"road", 4, 5}, {"road", 7, 5}, {"road", 7, 6}}, 3, 1},
        {"one down only", {{"road", 6, 7}}, 1, 2},
        {"tie up/down, current 2", up_and_down, 2, 2},
        {"tie up/down, current 0", up_and_down, 0, 0},
        {"tie up/down, current 1: not strictly nearer", up_and_down, 1, 0},
        {"tie up/down, current 3: 0 and 2 both one away", up_and_down, 3, 0},
        {"tie left/up, current 0", {{"road", 4, 5}, {"road", 5, 4}}, 0, 0},
        {"tie left/up, current 2: 3 is nearer than 0", {{"road", 4, 5}, {"road", 5, 4}}, 2, 3},
        {"corner tiles do not count", {{"road", 4, 4}, {"road", 7, 7}}, 1, std::nullopt},
        {"nothing around", {}, 2, std::nullopt},
        {"walkway only", {{"walk", 4, 5}, {"closed", 4, 6}}, 2, std::nullopt},
        {"bay facing the station", {{"bay", 4, 5, 0}}, 0, 3},
        {"bay turned away", {{"bay", 4, 5, 2}}, 0, std::nullopt},
        {"bay turned on the right", {{"bay", 7, 5, 2}}, 0, 1},
        {"bay on the right unturned", {{"bay", 7, 5, 0}}, 0, std::nullopt},
        {"bay above, turned to face down", {{"bay", 5, 4, 1}}, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rotation_among(c.city, "fire", c.current), c.rotation) << c.what;
}

TEST(AutoRotate, OnlyListedBuildingsTurn) {
    const std::vector<Placed> roads = {{"road", 4, 5}, {"road", 4, 6}};
    EXPECT_EQ(rotation_among(roads, "park", 1), std::nullopt);
    EXPECT_EQ(rotation_among(roads, "road", 1), std::nullopt);
    // A 3 × 1 school: its left side is one tile long, its top side three.
    EXPECT_EQ(rotation_among({{"road", 4, 5}, {"road", 5, 4}, {"road", 6, 4}}, "school", 3), 0);
    for (const char* name :
         {"School", "Bus Stop", "Hospital", "Fire Station", "Large Hospital", "Small Hospital",
          "Police Station", "Large Parking Deck", "Small Parking Deck", "Underground Metro Station"})
        EXPECT_TRUE(is_auto_rotated(name)) << name;
    for (const char* name : {"Park", "fire station", "Fire Station ", ""})
        EXPECT_FALSE(is_auto_rotated(name)) << name;
}

TEST(AutoRotate, TilesOfALongLotsSquareOutsideTheLotLetNothingIn) {
    // The depot at (2, 4) covers lot columns x 2..3 and rows y 4..6; the front state's 3 × 3 square
    // adds the column x = 4, which is the station's left side. Lot tiles (0, 1) and (0, 2) let buses in
    // from every side, so reading that column as lot tiles would score it.
    EXPECT_EQ(rotation_among({{"depot", 2, 4}}, "fire", 0), std::nullopt);
    EXPECT_EQ(rotation_among({{"depot", 2, 4}, {"road", 7, 6}}, "fire", 0), 1);
    // Moved one column right, the depot's lot tile (1, 2) lies at (4, 6), beside the station.
    Harness h(false, false, lot_protos());
    h.front->place_building(h.proto("depot"), 3, 4, 0, false, false); // lot x 3..4, y 4..6
    EXPECT_EQ(auto_rotate_side_score(*h.front, 5, 5, 2, 2, 0), 1u);
}

TEST(AutoRotate, FlatFormRewritesOnlyWhenChosen) {
    Harness h(false, false, lot_protos());
    h.front->place_building(h.proto("road"), 5, 7, 0, false, false);
    h.front->place_building(h.proto("road"), 5, 4, 0, false, false);
    const struct {
        const char* proto;
        std::uint32_t before, after;
    } cases[] = {
        {"fire", 0x00000102, 2}, // low byte 2: the tie goes to 2, the high bytes are dropped
        {"fire", 0x00000100, 0},
        {"fire", 0xFFFFFF01, 0},
        {"park", 0x00000102, 0x00000102},
    };
    for (const auto& c : cases) {
        std::uint32_t rotation = c.before;
        auto_rotate_placement(*h.proto(c.proto), *h.front, 5, 5, rotation);
        EXPECT_EQ(rotation, c.after) << c.proto << " " << c.before;
    }
}

} // namespace
} // namespace quarvane::game_control
