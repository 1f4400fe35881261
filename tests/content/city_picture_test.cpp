// A fixture city composed from the installed sprites at the four view rotations: saved as
// artifacts for the eye, and checked by property (the picture is full, zone tints show, every
// building's box holds colours other than the ground's).
#include "tests/content/compose.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quarvane::content {
namespace {

City fixture_city() {
    City c;
    c.width = 12;
    c.height = 12;
    // A ring road with a cross street and a dead end.
    for (int i = 1; i <= 10; ++i) {
        c.items.push_back({"roads/road", i, 1, 0, 1, true});
        c.items.push_back({"roads/road", i, 10, 0, 1, true});
        if (i > 1 && i < 10) {
            c.items.push_back({"roads/road", 1, i, 0, 1, true});
            c.items.push_back({"roads/road", 10, i, 0, 1, true});
        }
    }
    for (int i = 2; i <= 9; ++i)
        c.items.push_back({"roads/road", i, 6, 0, 1, true});
    c.items.push_back({"roads/road", 5, 7, 0, 1, true});
    c.items.push_back({"roads/road", 5, 8, 0, 1, true});
    c.vehicles[{3, 1}] = {"vehicles/sedan.bldg", 1};
    c.vehicles[{6, 1}] = {"vehicles/bus.bldg", 3};
    c.vehicles[{1, 4}] = {"vehicles/truck.bldg", 0};
    c.vehicles[{10, 3}] = {"vehicles/minivan.bldg", 2};
    c.vehicles[{4, 10}] = {"vehicles/sportscar.bldg", 3};
    c.vehicles[{8, 6}] = {"vehicles/pickup-truck.bldg", 1};
    // Buildings of every kind inside the blocks.
    const CityItem buildings[] = {
        {"residential/cottage.bldg", 2, 2, 0, 1, false, true},
        {"residential/row-house.bldg", 3, 2, 2, 1},
        {"residential/duplex-court.bldg", 4, 2, 1, 2},
        {"residential/tower-block.bldg", 2, 7, 0, 3, false, true},
        {"commercial/corner-shop.bldg", 6, 2, 3, 1},
        {"commercial/office-tower.bldg", 7, 7, 0, 3},
        {"commercial/grocery.bldg", 7, 2, 2, 2, false, true},
        {"industrial/factory.bldg", 6, 4, 0, 2},
        {"civic/park.bldg", 9, 2, 0, 1},
        {"civic/fire-station.bldg", 2, 4, 1, 2},
        {"utility/water-tower.bldg", 9, 3, 0, 1},
        {"subway/metro-station.bldg", 6, 7, 0, 1},
        {"roads/bus-stop.bldg", 4, 4, 0, 1},
        {"industrial/workshop.bldg", 8, 4, 0, 1},
        {"civic/clinic.bldg", 9, 5, 0, 1},
        {"commercial/cafe.bldg", 6, 9, 0, 1},
    };
    for (const CityItem& b : buildings)
        c.items.push_back(b);
    for (int x = 0; x < 12; ++x)
        for (int y : {0, 11})
            c.decorations[{x, y}] = (x % 3 == 0)   ? "decor/spruce.bldg"
                                    : (x % 3 == 1) ? "decor/birch.bldg"
                                                   : "decor/tall-grass.bldg";
    for (int y = 1; y < 11; ++y) {
        c.decorations[{0, y}] = y % 2 ? "decor/wildflowers.bldg" : "decor/boulder.bldg";
        c.decorations[{11, y}] = "decor/spruce.bldg";
    }
    // Zones: residential and commercial on free tiles and under some buildings.
    c.zones[{5, 9}] = 0xFF00FF00;
    c.zones[{4, 9}] = 0xFF00FF00;
    c.zones[{8, 5}] = 0xFF0000FF;
    c.zones[{3, 3}] = 0xFF00FF00;
    c.zones[{6, 8}] = 0xFFFF0000;
    c.zones[{9, 9}] = 0xFFFF0000;
    // Below ground: a subway line with a station and a train, and the three conduits.
    std::vector<std::pair<int, int>> subway, water, sewer, power;
    for (int x = 2; x <= 9; ++x)
        subway.push_back({x, 5});
    for (int y = 6; y <= 9; ++y)
        subway.push_back({6, y});
    for (int x = 1; x <= 10; ++x)
        water.push_back({x, 3}), sewer.push_back({x, 8});
    for (int y = 1; y <= 10; ++y)
        power.push_back({3, y});
    for (int x = 3; x <= 6; ++x)
        c.trains[{x, 5}] = 1;
    c.under_networks = {{"subway/subway-rail", subway},
                        {"utility/water-pipe", water},
                        {"utility/sewer-pipe", sewer},
                        {"utility/power-wire", power}};
    return c;
}

TEST(CityPicture, FixtureCityAtFourRotations) {
    const City city = fixture_city();
    for (int r = 0; r < 4; ++r) {
        const Composer composer(city, r, 3300, 2500);
        const Picture zoned = composer.draw(true);
        const Picture plain = composer.draw(false);
        const auto artifact =
            std::filesystem::path(QUARVANE_ARTIFACTS_DIR) / ("city-rotation-" + std::to_string(r) + ".png");
        EXPECT_TRUE(save_picture(zoned, artifact)) << artifact;

        const Picture under = composer.draw_underground();
        EXPECT_TRUE(save_picture(under, std::filesystem::path(QUARVANE_ARTIFACTS_DIR) /
                                            ("city-underground-rotation-" + std::to_string(r) + ".png")));

        // Non-empty: the city's diamond (a third of the picture) is drawn.
        int drawn = 0;
        for (int y = 0; y < zoned.height; ++y)
            for (int x = 0; x < zoned.width; ++x) {
                const std::uint8_t* p = zoned.at(x, y);
                if (p[0] + p[1] + p[2] != 0) ++drawn;
            }
        EXPECT_GT(drawn, zoned.width * zoned.height / 3) << "rotation " << r;

        // Zone tints: some pixels turn greener (residential), bluer (commercial) and redder (industrial)
        // than without zones, and only in that one channel.
        int raised[3] = {0, 0, 0};
        for (int y = 0; y < zoned.height; ++y)
            for (int x = 0; x < zoned.width; ++x) {
                const std::uint8_t* a = zoned.at(x, y);
                const std::uint8_t* b = plain.at(x, y);
                for (int ch = 0; ch < 3; ++ch)
                    if (a[ch] > b[ch] + 8 && a[(ch + 1) % 3] <= b[(ch + 1) % 3] &&
                        a[(ch + 2) % 3] <= b[(ch + 2) % 3])
                        ++raised[ch];
            }
        EXPECT_GT(raised[0], 1000) << "industrial tint at rotation " << r;
        EXPECT_GT(raised[1], 1000) << "residential tint at rotation " << r;
        EXPECT_GT(raised[2], 1000) << "commercial tint at rotation " << r;

        // Every building's box holds colours the bare ground does not have.
        for (const CityItem& item : city.items) {
            if (item.network) continue;
            const Placement p = composer.placement(item);
            int differing = 0, total = 0;
            for (int y = std::max(0, p.top); y < std::min(zoned.height, p.top + p.height); ++y)
                for (int x = std::max(0, p.left); x < std::min(zoned.width, p.left + p.width); ++x) {
                    ++total;
                    const std::uint8_t* a = zoned.at(x, y);
                    const bool ground = (a[1] > a[0] + 20 && a[1] > a[2]) || a[0] + a[1] + a[2] == 0;
                    if (!ground) ++differing;
                }
            EXPECT_GT(differing, total / 20) << item.base << " at rotation " << r;
        }
    }
}

} // namespace
} // namespace quarvane::content
