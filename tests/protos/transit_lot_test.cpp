/*
 * Tests the text grids in transit lot definitions and their conversion into TransitLotProto. A
 * connectivity grid for a w-by-h footprint has 2h+1 rows of 2w+1 characters, counted in code
 * points. Tiles sit at odd positions, the characters between them open or close crossings, and
 * only '1' opens one. Transfer grids have one character per tile, and only 'X' marks a point. The
 * cases check the parsers, the shape error messages, and the converted per-tile, per-mode records:
 * open sides, time cost, limit and transfers. They also cover the aboveground and underground
 * flags and equality and hashing by value.
 */
#include "core/base/broken_invariant.h"
#include "core/protos/bldg_def.h"
#include "core/protos/transit_lot_proto.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarvane {
namespace {

using Rows = std::vector<std::string>;

TransitLotThru thru_layer(std::vector<TransitMode> modes, Rows grid, double speed = 1.0,
                          std::optional<std::uint32_t> limit = std::nullopt) {
    return TransitLotThru{.modes = std::move(modes),
                          .connectivity = std::move(grid),
                          .speed_mul = speed,
                          .each_tile_limit = limit};
}

// Columns are the even positions of the tile row; rows are the odd positions of the top and bottom
// rows. For " 1 1 ", "1 0 1", " 1 1 " that gives columns {1, 0, 1} and rows of four ones.
TEST(ConnectivityGrid, OnlyOneOpensACrossing) {
    struct Case {
        Rows grid;
        std::vector<bool> columns;
        std::vector<bool> rows;
    };
    const Case cases[] = {
        {{" 1 ", "1 1", " 1 "}, {true, true}, {true, true}},
        {{" 0 ", "- I", "   "}, {false, false}, {false, false}},
        // Tile and corner positions never matter.
        {{"111", "111", "111"}, {true, true}, {true, true}},
        // A non-ASCII character is one position and closes its crossing.
        {{" é ",
          "1\xc3\xa9"
          "1",
          " 1 "},
         {true, true},
         {false, true}},
        // 2x1, closed between the two tiles.
        {{" 1 1 ", "1 0 1", " 1 1 "}, {true, false, true}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        // Width comes from the first row, (3 - 1) / 2 = 1 or (5 - 1) / 2 = 2; height is always 1
        // in these cases.
        const Footprint fp{static_cast<std::uint8_t>((c.grid[0].size() - 1) / 2), 1};
        const auto layer = thru_layer({TransitMode::GroundWalk}, c.grid);
        EXPECT_EQ(parse_connectivity_columns(layer, fp), c.columns) << c.grid[1];
        EXPECT_EQ(parse_connectivity_rows(layer, fp), c.rows) << c.grid[1];
    }
}

TEST(ConnectivityGrid, ParsersFollowTheTextNotTheFootprint) {
    // A tile row two characters too long adds one left/right entry; the parsers do not check shape.
    const auto layer = thru_layer({TransitMode::GroundWalk}, {" 1 ", "1 1 1", " 1 "});
    // "1 1 1" has three even positions, so three entries come back even though the footprint is
    // 1x1.
    EXPECT_EQ(parse_connectivity_columns(layer, {1, 1}), (std::vector<bool>{true, true, true}));
    const auto short_layer = thru_layer({TransitMode::GroundWalk}, {" 1 ", "1 1"});
    // With only two rows there is no bottom row, so just the top entry is read.
    EXPECT_EQ(parse_connectivity_rows(short_layer, {1, 1}), (std::vector<bool>{true}));
}

TEST(TransferGrid, OnlyCapitalXMarks) {
    const TransitLotTransfer t{.modes = {TransitMode::GroundWalk, TransitMode::GroundCar},
                               .points = {"Xx", "\xc3\x97X"},
                               .each_tile_limit = std::nullopt};
    // Points are read row by row: 'X', 'x', the two-byte multiplication sign, 'X' give {true,
    // false, false, true}.
    EXPECT_EQ(parse_transfer_points(t, {2, 2}), (std::vector<bool>{true, false, false, true}));
}

TEST(DefaultLayer, IsOpenWalkAndPushcart) {
    const auto layer = TransitLotThru::default_for_footprint({1, 1});
    EXPECT_EQ(layer.modes, (std::vector{TransitMode::GroundWalk, TransitMode::GroundPushcart}));
    EXPECT_EQ(layer.connectivity, (Rows{" 1 ", "1 1", " 1 "}));
    EXPECT_EQ(layer.speed_mul, 1.0);
    EXPECT_FALSE(layer.each_tile_limit);
    // For 2x1 the tile row has three open side positions, and the top and bottom rows have one
    // open position per tile.
    EXPECT_EQ(gen_conn_all_open({2, 1}), (Rows{" 1 1 ", "1 1 1", " 1 1 "}));
}

TEST(TransitLotShape, NamesTheGridThatDoesNotFit) {
    struct Case {
        TransitLotDef lot;
        Footprint fp;
        std::optional<std::string> error;
    };
    const auto walk = [](Rows g) { return thru_layer({TransitMode::GroundWalk}, std::move(g)); };
    const auto transfer = [](Rows p) {
        return TransitLotTransfer{.modes = {TransitMode::GroundWalk, TransitMode::GroundCar},
                                  .points = std::move(p),
                                  .each_tile_limit = std::nullopt};
    };
    // Row widths are counted in code points, so the two-byte 'é' row passes. A transfer grid needs
    // h rows, two for 2x2, not 2h+1.
    const Case cases[] = {
        {{{walk(gen_conn_all_open({2, 2}))}, {transfer({"XX", ".."})}}, {2, 2}, std::nullopt},
        {{{walk({" 1 ", "1 1 1", " 1 "})}, {}},
         {1, 1},
         "row 1 of the connectivity grid of thru layer 0 has 5 characters, expected 3 for footprint [1, 1]"},
        {{{walk({" 1 ", "1 11", " 1 "})}, {}},
         {1, 1},
         "row 1 of the connectivity grid of thru layer 0 has 4 characters, expected 3 for footprint [1, 1]"},
        {{{walk(gen_conn_all_open({1, 1})), walk({" 1 ", "1 1"})}, {}},
         {1, 1},
         "the connectivity grid of thru layer 1 has 2 rows, expected 3 for footprint [1, 1]"},
        {{{walk(gen_conn_all_open({2, 2}))}, {transfer({"XX"})}},
         {2, 2},
         "the points grid of transfer 0 has 1 rows, expected 2 for footprint [2, 2]"},
        // Characters are code points: a two-byte character is one position.
        {{{walk({" \xc3\xa9 ", "1 1", " 1 "})}, {}}, {1, 1}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transit_lot_shape_error(c.lot, c.fp), c.error);
}

TEST(TransitLotProto, EmptyLotIsOpenLand) {
    const auto lot = TransitLotProto::empty();
    // The empty lot is a single open tile with walk costing 3300 and pushcart 9900.
    ASSERT_EQ(lot.tiles.size(), 1u);
    const auto& tile = lot.tile(0, 0);
    ASSERT_EQ(tile.thru.size(), 2u);
    EXPECT_EQ(tile.thru.at(TransitMode::GroundWalk),
              (TransitTileModeProto{{true, true, true, true}, 3300, std::nullopt}));
    EXPECT_EQ(tile.thru.at(TransitMode::GroundPushcart),
              (TransitTileModeProto{{true, true, true, true}, 9900, std::nullopt}));
    EXPECT_TRUE(tile.transfers.empty());
    EXPECT_TRUE(lot.anything_aboveground);
    EXPECT_FALSE(lot.anything_underground);
}

TEST(TransitLotProto, TimeCostsAndLimits) {
    struct Case {
        double speed;
        std::uint16_t cost;
    };
    // At speed 1.0 GroundCar costs 329, at 0.5 it costs 659, and at 2.0 it costs 164. Speeds near
    // zero saturate at 65535, while negative speeds and NaN give 0.
    const Case cases[] = {{1.0, 329}, {0.5, 659}, {0.001, 65535}, {0.0, 65535}, {-1.0, 0}, {2.0, 164}};
    for (const auto& c : cases) {
        const TransitLotDef def{
            {thru_layer({TransitMode::GroundCar}, gen_conn_all_open({1, 1}), c.speed, 40)}, {}};
        const auto lot = transit_lot_proto_from_def({1, 1}, std::nullopt, def);
        const auto& rec = lot.tile(0, 0).thru.at(TransitMode::GroundCar);
        EXPECT_EQ(rec.time_cost, c.cost) << c.speed;
        // An each_tile_limit of 40 yields a limit of 80 on this tile.
        EXPECT_EQ(rec.limit, 80u);
    }
    const TransitLotDef nan_def{
        {thru_layer({TransitMode::GroundWalk}, gen_conn_all_open({1, 1}), std::nan(""))}, {}};
    EXPECT_EQ(transit_lot_proto_from_def({1, 1}, std::nullopt, nan_def)
                  .tile(0, 0)
                  .thru.at(TransitMode::GroundWalk)
                  .time_cost,
              0);
}

TEST(TransitLotProto, SidesFollowTheGrid) {
    // 2x1: the tiles are not joined to each other; the left tile is open left and up only.
    const TransitLotDef def{{thru_layer({TransitMode::GroundWalk}, {" 1 0 ", "1 0 1", " 0 0 "})}, {}};
    const auto lot = transit_lot_proto_from_def({2, 1}, std::nullopt, def);
    // Sides run left, up, right, down. The left tile reads '1' left and '1' above but '0' right
    // and '0' below, giving {true, true, false, false}.
    EXPECT_EQ(lot.tile(0, 0).thru.at(TransitMode::GroundWalk).ingress_lurd,
              (std::array<bool, 4>{true, true, false, false}));
    // The right tile sees '0' left, '0' above, '1' right and '0' below.
    EXPECT_EQ(lot.tile(1, 0).thru.at(TransitMode::GroundWalk).ingress_lurd,
              (std::array<bool, 4>{false, false, true, false}));
    // A later layer replaces an earlier one's record where it is open.
    const TransitLotDef two{{thru_layer({TransitMode::GroundWalk}, gen_conn_all_open({2, 1})),
                             thru_layer({TransitMode::GroundWalk}, {" 0 0 ", "0 0 1", " 0 0 "}, 2.0)},
                            {}};
    const auto lot2 = transit_lot_proto_from_def({2, 1}, std::nullopt, two);
    // The second layer opens only the right tile's right side, so the left tile keeps the first
    // layer's cost of 3300.
    EXPECT_EQ(lot2.tile(0, 0).thru.at(TransitMode::GroundWalk).time_cost, 3300);
    // The right tile takes the second layer's record: speed 2.0 halves 3300 to 1650.
    EXPECT_EQ(lot2.tile(1, 0).thru.at(TransitMode::GroundWalk).time_cost, 1650);
}

TEST(TransitLotProto, TransfersGoBothWaysAndSetTheLayerFlags) {
    const TransitLotDef def{
        {thru_layer({TransitMode::UnderRail}, gen_conn_all_open({1, 1}))},
        {TransitLotTransfer{{TransitMode::UnderRail, TransitMode::GroundWalk}, {"X"}, 40}},
    };
    const auto lot = transit_lot_proto_from_def({1, 1}, std::nullopt, def);
    const auto& t = lot.tile(0, 0).transfers;
    // One transfer with limit 40 is stored under each of its two modes, pointing at the other one.
    EXPECT_EQ(t.at(TransitMode::UnderRail),
              (std::vector<TransitTileTransferProto>{{TransitMode::GroundWalk, 40}}));
    EXPECT_EQ(t.at(TransitMode::GroundWalk),
              (std::vector<TransitTileTransferProto>{{TransitMode::UnderRail, 40}}));
    EXPECT_TRUE(lot.anything_aboveground);
    EXPECT_TRUE(lot.anything_underground);

    const TransitLotDef rail{{thru_layer({TransitMode::UnderRail}, gen_conn_all_open({1, 1}))}, {}};
    const auto rail_lot = transit_lot_proto_from_def({1, 1}, std::nullopt, rail);
    // UnderRail alone sets only the underground flag.
    EXPECT_FALSE(rail_lot.anything_aboveground);
    EXPECT_TRUE(rail_lot.anything_underground);
}

TEST(TransitLotProto, LotWithoutModesIsReportedAndKeptAboveground) {
    testing::internal::CaptureStdout();
    const auto lot = transit_lot_proto_from_def({2, 2}, std::string("De\"pot"), TransitLotDef{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Building with name Some(\"De\\\"pot\") has nothing aboveground or underground\n");
    // A lot with no modes is still reported and marked aboveground, and its four tiles have empty
    // thru maps.
    EXPECT_TRUE(lot.anything_aboveground);
    ASSERT_EQ(lot.tiles.size(), 4u);
    for (const auto& tile : lot.tiles)
        EXPECT_TRUE(tile->thru.empty());
}

TEST(TransitLotProto, ShortGridIsABrokenInvariantNotAnOutOfRangeRead) {
    const TransitLotDef def{{thru_layer({TransitMode::GroundWalk}, {" 1 ", "1 1"})}, {}};
    // Conversion throws on a grid missing rows rather than reading past it. The same holds for a
    // one-row transfer grid on a 2x2 footprint.
    EXPECT_THROW(transit_lot_proto_from_def({1, 1}, std::nullopt, def), BrokenInvariant);
    const TransitLotDef tall{
        {thru_layer({TransitMode::GroundWalk}, gen_conn_all_open({1, 1}))},
        {TransitLotTransfer{{TransitMode::GroundWalk, TransitMode::GroundCar}, {"X"}, {}}}};
    EXPECT_THROW(transit_lot_proto_from_def({2, 2}, std::nullopt, tall), BrokenInvariant);
}

TEST(TransitLotProto, EqualityAndHashAreByValue) {
    const TransitLotDef def{{thru_layer({TransitMode::GroundWalk}, gen_conn_all_open({2, 2}))}, {}};
    const auto a = transit_lot_proto_from_def({2, 2}, std::nullopt, def);
    const auto b = transit_lot_proto_from_def({2, 2}, std::string("other"), def);
    // The building name passed in affects neither equality nor the hash, but a different speed
    // multiplier does.
    EXPECT_EQ(a, b);
    EXPECT_EQ(TransitLotProtoHash{}(a), TransitLotProtoHash{}(b));
    auto faster = def;
    faster.thru[0].speed_mul = 2.0;
    EXPECT_FALSE(a == transit_lot_proto_from_def({2, 2}, std::nullopt, faster));
}

} // namespace
} // namespace quarvane
