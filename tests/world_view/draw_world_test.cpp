/*
 * Tests draw_world and its single-item counterpart. Sprite layers of known sizes are written to a
 * temporary directory and loaded as prototypes, tiles are fed through a TableSampler, and the
 * commands drained from the draw queue are compared with expectations. An item appears as a
 * SetClip followed by its image, and a pass ends with a clip back to the full screen. Beyond
 * worked pixel rectangles, the tests cover which tiles the walk asks and in what order, the choice
 * of network pieces against the one-tile answer at every rotation, text slots, and defined output
 * for extreme cameras.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/world_view/draw_world.h"
#include "core/world_view/screen_math.h"
#include "world_view_test_util.h"

namespace quarvane::world_view {
namespace {

using draw::Command;
using draw::DrawImage;
using draw::PixelRect;
using draw::SetClip;
using testing::sprite;

// A world of a few prototypes with images on disk: a 256 × 300 building, a 2 × 2 building, a road
// network and a second road network.
class DrawWorldTest : public ::testing::Test {
protected:
    // The layer sizes are chosen so the worked rectangles below can be traced; for example, the
    // house's above layer is 256 wide and 300 tall. The road.end and road.solo images are the ones
    // later read through NetworkSprites' end and solo sets.
    void SetUp() override {
        write_all("house.bldg", "above", 256, 300);
        write_all("house.bldg", "under", 256, 100);
        write_all("big.bldg", "above", 512, 400);
        write_all("road.x.bldg", "above", 256, 150);
        write_all("road.end.bldg", "above", 256, 150);
        write_all("road.solo.bldg", "above", 256, 150);
        write_all("rail.x.bldg", "above", 256, 150);
        write_all("rail.solo.bldg", "above", 256, 150);
        write_all("car.bldg", "above.cars", 100, 50);
        // Indices follow this list: 0 house, 1 big with its footprint of 2, 2 road, 3 rail, 4 car.
        // The tests reach them through proto(i) and sets_->at(i).
        protos_ = testing::make_protos(dir_.path(), {{"house.bldg.json"},
                                                     {"big.bldg.json", 2},
                                                     {"road.x.bldg.json"},
                                                     {"rail.x.bldg.json"},
                                                     {"car.bldg.json"}});
        // Creating the sets and setting the screen put commands into queue_. Draining them leaves
        // each test's queue holding only what its own calls add.
        sets_ = std::make_unique<EntireProtos>(EntireProtos::create(protos_, queue_, registry_));
        camera_.set_screen_size(1280, 720);
        // PixelRect takes x, width, y and height, so this matches the camera's 1280 × 720 screen.
        queue_.set_screen(PixelRect{0, 1280, 0, 720});
        testing::drain(queue_);
    }

    void write_all(const std::string& base, const std::string& layer, std::uint32_t w, std::uint32_t h) {
        testing::write_layer(dir_.base(base), layer, w, h);
    }

    // Runs one full pass, using the tallest above and under layers of the set as margins, and
    // returns everything it queued.
    std::vector<Command> pass(Sampler& sampler, bool surface = true) {
        draw_world(PassInputs{camera_, queue_, texts_, *sets_}, sampler, sets_->max_above_height(),
                   sets_->max_under_height(), surface, scratch_);
        return testing::drain(queue_);
    }

    const BldgProtoRef& proto(std::size_t i) const { return protos_->protos[i]; }
    // Any layer name other than above or under selects above_cars.
    std::uint64_t image(std::size_t proto_id, const std::string& layer, int n) const {
        const auto& b = std::get<BuildingSprites>(sets_->at(proto_id).sprites);
        const auto& l = layer == "above" ? b.above : layer == "under" ? b.under : b.above_cars;
        return l->images[static_cast<std::size_t>(n)].image;
    }

    testing::TempDir dir_;
    AllProtosRef protos_;
    draw::DrawQueue queue_;
    draw::ImageRegistry registry_;
    draw::TextStore texts_;
    std::unique_ptr<EntireProtos> sets_;
    CameraView camera_;
    DrawScratch scratch_;
};

TEST_F(DrawWorldTest, WorkedExampleQueuesClipThenImage) {
    testing::TableSampler s;
    s.tiles[{0, 0}] = {sprite(proto(0), 0, 0)};
    const auto cmds = pass(s);
    ASSERT_EQ(cmds.size(), 3u);
    // The image rect reaches one pixel further than its clip on each side (x 639, width 258),
    // while both share y 63 and height 302.
    EXPECT_EQ(std::get<SetClip>(cmds[0]).rect, (PixelRect{640, 256, 63, 302}));
    const auto& img = std::get<DrawImage>(cmds[1]);
    EXPECT_EQ(img.rect, (PixelRect{639, 258, 63, 302}));
    EXPECT_EQ(img.image, image(0, "above", 0));
    EXPECT_EQ(img.tint, draw::kWhite);
    EXPECT_EQ(img.y_align, draw::YFrom::bottom);
    EXPECT_EQ(std::get<SetClip>(cmds[2]).rect, (PixelRect{0, 1280, 0, 720})); // the closing clear-clip
}

TEST_F(DrawWorldTest, VisibleFractionLiftGrayAndRotation) {
    struct Case {
        float fraction;
        float lift;
        bool gray;
        std::uint8_t rotation;
        std::int32_t clip_y;
        std::int32_t image_y;
        int image_n;
    };
    // The clip's bottom stays fixed while its top moves. At fraction 0 it starts 121 rows lower,
    // leaving 302 − 121 = 181 rows, the lot. At 0.5 about half of those 121 rows (60) show again.
    // Rotation 1 selects image (4 − 1) mod 4 = 3.
    const Case cases[] = {
        {1.0f, 0.0f, false, 0, 63, 63, 0},
        // Under construction the image rises above its lot, whose 181 rows (a 256-pixel wide rhombus,
        // squashed) show from the start: an edit made while time stands still is seen at once.
        {0.0f, 0.0f, false, 0, 63 + 121, 63, 0},
        {0.5f, 0.0f, false, 0, 63 + 60, 63, 0},
        {1.0f, 1.0f, false, 0, 63 - 114, 63 - 114, 0},
        {1.0f, 0.0f, true, 1, 63, 63, 3},
    };
    for (const Case& c : cases) {
        testing::TableSampler s;
        SpriteItem item = sprite(proto(0), 0, 0);
        item.visible_fraction = c.fraction;
        item.lift = c.lift;
        item.gray = c.gray;
        item.rotation = c.rotation;
        s.tiles[{0, 0}] = {item};
        const auto cmds = pass(s);
        ASSERT_GE(cmds.size(), 2u);
        // The queue cuts a clip at the screen's top edge, so its bottom is what stays exact.
        const auto& clip = *std::get<SetClip>(cmds[0]).rect;
        EXPECT_EQ(clip.bottom(), c.clip_y + 302) << c.fraction << " " << c.lift;
        // A top above the screen, as with lift 1 at 63 − 114 = -51, is cut to 0.
        EXPECT_EQ(clip.y, std::max(c.clip_y, 0));
        const auto& img = std::get<DrawImage>(cmds[1]);
        EXPECT_EQ(img.rect.y, c.image_y);
        const auto& b = std::get<BuildingSprites>(sets_->at(0).sprites);
        const auto& im = b.above->images[static_cast<std::size_t>(c.image_n)];
        EXPECT_EQ(img.image, c.gray ? im.gray_image : im.image);
    }
}

TEST_F(DrawWorldTest, CarsNeedTheirLayerAndUndergroundHangs) {
    testing::TableSampler s;
    // The house has no above.cars layer, so a cars item queues neither a clip nor an image.
    SpriteItem cars = sprite(proto(0), 0, 0);
    cars.cars = true;
    s.tiles[{0, 0}] = {cars};
    EXPECT_EQ(pass(s).size(), 1u); // only the closing clip

    testing::TableSampler under;
    under.tiles[{0, 0}] = {sprite(proto(0), 0, 0)};
    // Passing false for surface makes the pass draw the under layer instead of above.
    const auto cmds = pass(under, false);
    ASSERT_EQ(cmds.size(), 3u);
    const auto& img = std::get<DrawImage>(cmds[1]);
    EXPECT_EQ(img.image, image(0, "under", 0));
    // Hangs from the highest corner: 360 + py(0, -1) - O.y = 360 - D - 1.5 B + 37.49 = 183.34.
    EXPECT_EQ(img.rect.y, 183 - 1);
}

TEST_F(DrawWorldTest, FootprintTwoIsClippedPerColumn) {
    testing::TableSampler all;
    // The same footprint-2 item sits on all four of its tiles. Each tile queues the same picture
    // under its own 256-wide clip.
    const SpriteItem big = sprite(proto(1), 0, 0);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            all.tiles[{x, y}] = {big};
    const auto cmds = pass(all);
    std::vector<std::int32_t> clip_x;
    std::vector<PixelRect> images;
    for (const auto& c : cmds) {
        if (const auto* clip = std::get_if<SetClip>(&c); clip && clip->rect && clip->rect->width == 256)
            clip_x.push_back(clip->rect->x);
        if (const auto* img = std::get_if<DrawImage>(&c)) images.push_back(img->rect);
    }
    ASSERT_EQ(images.size(), 4u);
    for (const auto& r : images)
        EXPECT_EQ(r, images[0]); // one picture, four columns
    EXPECT_EQ(clip_x.size(), 4u);
    std::sort(clip_x.begin(), clip_x.end());
    EXPECT_EQ(clip_x, (std::vector<std::int32_t>{546, 640, 709, 802})); // px of the four tiles

    // With only one of its tiles present, the building still draws once: a clip, an image and the
    // closing clip.
    testing::TableSampler first;
    first.tiles[{0, 0}] = {big};
    EXPECT_EQ(pass(first).size(), 3u);
}

TEST_F(DrawWorldTest, NetworksConnectToTheSamePrototype) {
    // A rail beside a road is a different prototype, so it gives no connection and the lone road
    // draws its solo image.
    const auto& road = std::get<NetworkSprites>(sets_->at(2).sprites);
    testing::TableSampler s;
    s.tiles[{0, 0}] = {sprite(proto(2), 0, 0)};
    s.tiles[{1, 0}] = {sprite(proto(3), 1, 0)}; // a rail: no connection
    auto cmds = pass(s);
    EXPECT_EQ(std::get<DrawImage>(cmds[1]).image, road.solo.above->images[0].image);

    // A tile may hold several items. Adding a road beside the rail at (1, 0) turns the first road
    // into an end piece.
    s.tiles[{1, 0}] = {sprite(proto(3), 1, 0), sprite(proto(2), 1, 0)};
    cmds = pass(s);
    // Toward (+1, 0) the end piece with bias 0, image 0.
    EXPECT_EQ(std::get<DrawImage>(cmds[1]).image, road.end.above->images[0].image);

    const auto ids = protos_at_tile(s, camera_, 1, 0);
    // Ids come in the tile's item order, so the rail comes before the road.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 2}));
    // The arguments are the road's own view coordinates. The flags follow view directions, so
    // after the rotation the same world neighbour moves from the fourth flag to the third.
    EXPECT_EQ(network_neighbour_flags(s, camera_, 0, 0, nullptr, scratch_),
              (Connections{false, false, false, true}));
    camera_.set_rotation(2); // the neighbour now lies toward view (-1, 0)
    EXPECT_EQ(network_neighbour_flags(s, camera_, 0, 0, nullptr, scratch_),
              (Connections{false, false, true, false}));
}

// A pass works out each network piece's connections once per neighbour and keeps them for the pieces
// beside it: every piece must still get the image that network_neighbour_flags gives on its own, over
// dense and sparse networks, tiles holding two networks (or a network and a building), in each rotation.
TEST_F(DrawWorldTest, PassConnectionsMatchTheOneTileAnswer) {
    struct Layout {
        const char* what;
        int percent_road; // of the tiles in the square, the rest split between rail, both and houses
        unsigned seed;
    };
    const Layout layouts[] = {
        {"dense roads", 90, 1}, {"sparse roads", 25, 2}, {"mixed", 50, 3}, {"mixed, another draw", 50, 4}};
    // Nothing is culled, so every piece's image is queued in walk order.
    queue_.set_screen(PixelRect{-(1 << 29), 1 << 30, -(1 << 29), 1 << 30});
    for (const Layout& l : layouts) {
        // A fixed seed per layout gives the same random map on every run.
        std::mt19937 rng(l.seed);
        testing::TableSampler network, houses;
        for (std::int32_t y = -8; y <= 8; ++y) {
            for (std::int32_t x = -8; x <= 8; ++x) {
                // With percent_road p, rolls below p give a road. The next quarter of the rest
                // gives a rail, then rail plus road, then house plus road, and the last quarter
                // leaves the tile empty. For p = 50 that is 50, 12, 13, 12 and 13 in a hundred.
                const int roll = static_cast<int>(rng() % 100);
                std::vector<DrawItem> items;
                if (roll < l.percent_road) {
                    items = {sprite(proto(2), x, y)};
                } else if (roll < l.percent_road + (100 - l.percent_road) / 4) {
                    items = {sprite(proto(3), x, y)};
                } else if (roll < l.percent_road + (100 - l.percent_road) / 2) {
                    items = {sprite(proto(3), x, y), sprite(proto(2), x, y)};
                } else if (roll < l.percent_road + 3 * (100 - l.percent_road) / 4) {
                    items = {sprite(proto(0), x, y), sprite(proto(2), x, y)};
                } else {
                    continue;
                }
                network.tiles[{x, y}] = items;
                houses.tiles[{x, y}] = {sprite(proto(0), x, y)};
            }
        }
        for (std::uint8_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(::testing::Message() << l.what << ", rotation " << int{r});
            camera_.set_rotation(r);
            // The walk's order of tiles, from a pass that asks every tile once.
            houses.calls.clear();
            pass(houses);
            std::vector<std::uint64_t> expected;
            for (const auto& [x, y] : houses.calls) {
                const auto it = network.tiles.find({x, y});
                if (it == network.tiles.end()) continue;
                for (const DrawItem& item : it->second) {
                    const auto& s = std::get<SpriteItem>(item);
                    if (const auto* net = std::get_if<NetworkSprites>(&sets_->at(s.proto->id).sprites)) {
                        const ViewTile at = world_to_view(x, y, r);
                        // A fresh scratch for each tile gives the uncached answer, which the pass
                        // must reproduce with its shared scratch_.
                        DrawScratch alone;
                        const Connections flags =
                            network_neighbour_flags(network, camera_, at.u, at.v, nullptr, alone);
                        // When select_image gives nothing, no image is expected for that piece
                        // either.
                        if (const auto img = net->select_image(flags, true, false))
                            expected.push_back(img->image);
                    } else {
                        expected.push_back(image(s.proto->id, "above", r));
                    }
                }
            }
            std::vector<std::uint64_t> drawn;
            for (const Command& c : pass(network))
                if (const auto* img = std::get_if<DrawImage>(&c)) drawn.push_back(img->image);
            EXPECT_EQ(drawn, expected);
        }
    }
}

TEST_F(DrawWorldTest, TextsTakeASlotAndInheritTheClip) {
    testing::TableSampler s;
    // The text follows the sprite on the same tile, so it is drawn inside the sprite's clip,
    // before the closing clip.
    s.tiles[{0, 0}] = {sprite(proto(0), 0, 0), TextItem{"42"}};
    const auto cmds = pass(s);
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<SetClip>(cmds[0]));
    EXPECT_TRUE(std::holds_alternative<DrawImage>(cmds[1]));
    EXPECT_EQ(std::get<draw::RenderText>(cmds[2]).text, "42");
    const auto& text = std::get<draw::DrawText>(cmds[3]);
    EXPECT_EQ(text.x_align, draw::XFrom::center);
    EXPECT_EQ(text.color, draw::kWhite);
    // P1..P4 = (734, 250), (640, 364), (802, 431), (896, 316): mL = (687, 307), mR = (849, 373), th = 66.
    EXPECT_EQ(text.rect, (PixelRect{687, 162, 241, 66}));
    EXPECT_EQ(std::get<draw::FreeText>(cmds[4]).slot, text.slot);
    EXPECT_TRUE(std::holds_alternative<SetClip>(cmds[5]));
    // The text's slot is filled by RenderText, drawn by DrawText and released by FreeText, leaving
    // no holders once the pass ends.
    EXPECT_EQ(texts_.holders(text.slot), 0u);
}

TEST_F(DrawWorldTest, WalkRunsBackToFrontAndStaysOnScreen) {
    testing::TableSampler s;
    // An empty sampler still records every tile the walk asks about.
    pass(s);
    ASSERT_FALSE(s.calls.empty());
    // Every tile whose footprint reaches the screen is asked, no tile twice.
    auto calls = s.calls;
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(std::unique(calls.begin(), calls.end()), calls.end());
    // At the default camera, tiles x -3..3 and y -1..2 lie on screen, and each must be asked.
    for (int x = -3; x <= 3; ++x)
        for (int y = -1; y <= 2; ++y)
            EXPECT_TRUE(std::binary_search(calls.begin(), calls.end(), std::make_pair(x, y)))
                << x << "," << y;
    // Rows of larger view y come later.
    EXPECT_LE(s.calls.front().second, s.calls.back().second);
}

// The pass asks exactly the tiles whose screen point lies in the band it draws: from one tile width left
// of the screen to its right edge, and from the culling margin above the screen to that margin below it,
// each row from left to right. Rows start wherever the camera puts them, so a table of cameras.
TEST_F(DrawWorldTest, EachRowAsksExactlyTheTilesOfTheBand) {
    struct Cam {
        double cx, cy;
        std::int8_t level;
        std::uint32_t w, h;
    };
    const std::vector<Cam> cams = {
        {0, 0, 0, 1280, 720},
        {10.3, -4.7, 3, 1280, 720},
        {-1000.5, 2000.25, 6, 1920, 1080},
        {1e6, -1e6, -2, 37, 23},
        {7.75, 7.25, 6, 64, 900},
        {-3.5, 0.5, 2, 1000, 3},
        {123.456, -654.321, 5, 1920, 1080},
    };
    // The band's vertical margin is the tallest above layer, scaled by the camera like the tile
    // width.
    const std::uint32_t margin = sets_->max_above_height();
    for (const Cam& c : cams) {
        for (std::uint8_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(::testing::Message() << c.cx << "," << c.cy << " level " << int{c.level} << " "
                                              << c.w << "x" << c.h << " rotation " << int{r});
            camera_.set_center(c.cx, c.cy);
            camera_.set_zoom_level(c.level);
            camera_.set_screen_size(c.w, c.h);
            camera_.set_rotation(r);
            testing::TableSampler s;
            pass(s);
            ASSERT_FALSE(s.calls.empty());
            const Projection p(camera_);
            // tw and mh are the tile width and the margin in pixels at this zoom, rounded as
            // pixel_size rounds them.
            const std::int64_t tw = pixel_size(256.0, p.scale);
            const std::int64_t mh = pixel_size(margin, p.scale);
            const auto in_band = [&](std::int64_t u, std::int64_t v) {
                const std::int64_t sx =
                    screen_int(p.screen_x(Projection::px(static_cast<double>(u), static_cast<double>(v))));
                const std::int64_t sy =
                    screen_int(p.screen_y(Projection::q(static_cast<double>(u), static_cast<double>(v))));
                // The band is half open: sx in [-tw, w) and sy in [-mh, h + mh).
                return sx >= -tw && sx < std::int64_t{c.w} && sy >= -mh && sy - mh < std::int64_t{c.h};
            };
            std::vector<std::pair<std::int64_t, std::int64_t>> asked; // (v, u): the order of the walk
            for (const auto& [x, y] : s.calls) {
                const ViewTile t = world_to_view(x, y, r);
                // Stored as (v, u), so that sorted pairs run row by row and left to right within a
                // row.
                asked.emplace_back(t.v, t.u);
            }
            EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end())) << "rows top down, each left to right";
            auto lo = asked.front(), hi = asked.front();
            for (const auto& [v, u] : asked) {
                lo = {std::min(lo.first, v), std::min(lo.second, u)};
                hi = {std::max(hi.first, v), std::max(hi.second, u)};
            }
            std::vector<std::pair<std::int64_t, std::int64_t>> band;
            // The scan runs three tiles past the asked range on every side, so band tiles the walk
            // skipped at an edge still show up. ASSERT_EQ then needs the same tiles in the same
            // order.
            for (std::int64_t v = lo.first - 3; v <= hi.first + 3; ++v)
                for (std::int64_t u = lo.second - 3; u <= hi.second + 3; ++u)
                    if (in_band(u, v)) band.emplace_back(v, u);
            ASSERT_EQ(asked, band);
        }
    }
}

TEST_F(DrawWorldTest, ExtremeCamerasDrawDefinedCommands) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // A picture claiming the largest PNG height.
    testing::write_layer(dir_.base("tower.bldg"), "above", 0x7fffffff, 0x7fffffff);
    auto protos = testing::make_protos(dir_.path(), {{"tower.bldg.json", 0xFFFFFFFFFFFFull}});
    const EntireProtos tall = EntireProtos::create(protos, queue_, registry_);
    testing::drain(queue_);
    for (double c : {0.0, nan, 1e300, -1e300, inf, -inf}) {
        for (std::int8_t level : {-2, 6}) {
            for (std::uint8_t r = 0; r < 4; ++r) {
                CameraView cam;
                cam.set_screen_size(64, 48);
                cam.set_center(c, -c);
                cam.set_rotation(r);
                cam.set_zoom_level(level);
                testing::TableSampler s;
                const TilePos mid = cam.screen_to_tile(32, 24);
                SpriteItem item = sprite(protos->protos[0], mid.x, mid.y);
                // A huge negative lift and a NaN fraction, on the tile under the screen's middle,
                // push the rectangle arithmetic to its limits.
                item.lift = -1e30f;
                item.visible_fraction = nan;
                s.tiles[{mid.x, mid.y}] = {item, TextItem{"t"}};
                draw_world(PassInputs{cam, queue_, texts_, tall}, s, tall.max_above_height(),
                           tall.max_under_height(), true, scratch_);
                // The single-item draw faces the same cameras as the pass.
                draw_proto_at_tile(PassInputs{cam, queue_, texts_, tall}, s, item, 0xBFFFFFFF, std::nullopt,
                                   true, false, scratch_);
                const auto cmds = testing::drain(queue_);
                ASSERT_FALSE(cmds.empty());
                // The last command only has to be a clip or an image, meaning both calls finished
                // and queued something.
                EXPECT_TRUE(std::holds_alternative<SetClip>(cmds.back()) ||
                            std::holds_alternative<DrawImage>(cmds.back()));
            }
        }
    }
}

TEST_F(DrawWorldTest, FarAwayCentreQueuesOnlyTheClosingClip) {
    // No tile can reach the screen from a centre this far out, yet the pass still ends with its
    // clip back to the full screen.
    camera_.set_center(1e300, 1e300);
    testing::TableSampler s;
    const auto cmds = pass(s);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SetClip>(cmds[0]));
}

TEST_F(DrawWorldTest, SingleItemDrawUsesCarsLayerAndGivenConnections) {
    testing::TableSampler world;
    SpriteItem house = sprite(proto(0), 0, 0);
    house.gray = true;
    house.lift = 3.0f;
    house.visible_fraction = 0.0f;
    // The single-item draw uses the above.cars layer and tints it with the packed colour it is
    // given.
    draw_proto_at_tile(PassInputs{camera_, queue_, texts_, *sets_}, world, house, 0xBF0000FF, std::nullopt,
                       true, false, scratch_);
    EXPECT_TRUE(testing::drain(queue_).empty()); // no "above.cars" images

    SpriteItem car = sprite(proto(4), 0, 0);
    car.lift = 3.0f;
    draw_proto_at_tile(PassInputs{camera_, queue_, texts_, *sets_}, world, car, 0xBF0000FF, std::nullopt,
                       true, false, scratch_);
    auto cmds = testing::drain(queue_);
    ASSERT_EQ(cmds.size(), 1u);
    const auto& img = std::get<DrawImage>(cmds[0]);
    EXPECT_EQ(img.image, image(4, "above.cars", 0));
    EXPECT_EQ(img.rect, (PixelRect{639, 102, 313, 52}));
    EXPECT_EQ(img.tint, draw::Color::unpack(0xBF0000FF));

    // A road ghost told of a world connection toward (+1, 0): under rotation 2 that is view (-1, 0).
    const auto& road = std::get<NetworkSprites>(sets_->at(2).sprites);
    camera_.set_rotation(2);
    draw_proto_at_tile(PassInputs{camera_, queue_, texts_, *sets_}, world, sprite(proto(2), 0, 0), 0xFFFFFFFF,
                       Connections{false, false, false, true}, true, false, scratch_);
    cmds = testing::drain(queue_);
    ASSERT_EQ(cmds.size(), 1u);
    // The end piece's image is (4 − rotation) mod 4, which is image 2 here.
    EXPECT_EQ(std::get<DrawImage>(cmds[0]).image, road.end.above->images[(4 - 2) % 4].image);
}

} // namespace
} // namespace quarvane::world_view
