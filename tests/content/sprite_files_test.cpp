// Every image the game opens from the installed tree is there, is 8-bit RGBA of the size the world
// view expects, and decodes: a missing or broken image would stop the game at its first frame.
#include "tests/content/tree.h"

#include "core/world_view/png_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

namespace quarvane::content {
namespace {

// Each layer is checked in all four images, n from 0 to 3; width and minimum height scale with the
// footprint, so a footprint of 2 must be exactly 512 pixels wide and at least 362 high (181.02 × 2
// = 362.04, truncated by the cast).
TEST(SpriteFiles, EveryLayerOfEveryPrototypeHasFourRgbaImagesOfItsFootprintWidth) {
    const auto layers = expected_layers(installed_protos());
    // Requiring more than a hundred layers stops an empty or nearly empty prototype set from
    // passing the loop with nothing checked.
    ASSERT_GT(layers.size(), 100u);
    for (const LayerFiles& l : layers)
        for (int n = 0; n < 4; ++n) {
            const auto path = image_path(l.base, n, l.layer);
            const auto header = read_png_header(path);
            ASSERT_TRUE(header) << path << " is missing or not a PNG";
            EXPECT_EQ(header->bit_depth, 8) << path;
            // PNG colour type 6 is truecolour with alpha; together with bit depth 8 this means
            // 8-bit RGBA.
            EXPECT_EQ(header->colour_type, 6) << path << " is not RGBA";
            EXPECT_EQ(header->width, 256u * l.footprint) << path;
            // At least the ground diamond's height.
            EXPECT_GE(header->height, static_cast<std::uint32_t>(181.02 * l.footprint)) << path;
            EXPECT_LE(header->height, 2048u) << path << " would make a huge culling margin";
        }
}

// The header test above only reads headers; this one decodes every pixel, so a truncated or
// corrupt image body fails here even with a good header.
TEST(SpriteFiles, EveryImageDecodes) {
    for (const LayerFiles& l : expected_layers(installed_protos()))
        for (int n = 0; n < 4; ++n) {
            const auto path = image_path(l.base, n, l.layer);
            const auto image = load_image(path);
            ASSERT_TRUE(image) << path << " does not decode";
            EXPECT_EQ(image->width % 256, 0) << path;
        }
}

// The game refuses images beyond its decoding bounds before reading their pixels; its own must pass.
TEST(SpriteFiles, EveryInstalledImageIsWithinTheDecodingBounds) {
    // Counting the files makes a tree with few or no PNGs fail instead of passing an empty loop.
    std::size_t checked = 0;
    // Every .png under the game directory is visited, not only the prototype layers, so icons and
    // marker images are bounded too; the iterator is built without an error code, so an unreadable
    // directory throws and fails the test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game_dir())) {
        if (entry.path().extension() != ".png") continue;
        // The world view's own header reader is used here rather than the test helper, so the
        // bounds checked are the ones the game applies.
        const auto header = world_view::read_png_size(entry.path().string());
        EXPECT_TRUE(header.usable()) << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

TEST(SpriteFiles, BuiltInVehicleAndMarkerSpritesArePresentInTheirLayers) {
    struct Case {
        const char* base;
        const char* layer;
    };
    // Each pair is checked by header in all four rotations; a base can appear with more than one
    // layer, as the cursor does with both "above" and "above.cars".
    const Case cases[] = {
        {"solid-white-square.bldg", "above.cars"},
        {"cursor.bldg", "above.cars"},
        {"cursor.bldg", "above"},
        {"midzone.bldg", "above"},
        {"path-end.bldg", "above"},
        {"deletion.bldg", "above.cars"},
        {"interactivity/path-line.bldg", "above"},
        {"interactivity/frontage-arrow.bldg", "above"},
        {"interactivity/edge.bldg", "above"},
        {"vehicles/subway-train.bldg", "under"},
        {"vehicles/sedan.bldg", "above"},
        {"vehicles/pickup-truck.bldg", "above"},
        {"vehicles/minivan.bldg", "above"},
        {"vehicles/sportscar.bldg", "above"},
        {"vehicles/bus.bldg", "above"},
        {"vehicles/truck.bldg", "above"},
        {"subway/subway-rail.x.bldg", "under"},
        {"subway/subway-rail.solo.bldg", "under"},
        {"subway/subway-supports.x.bldg", "under"},
        {"utility/backdrop.x.bldg", "under"},
        {"utility/water-pipe.hard-elbow.bldg", "under"},
        {"utility/sewer-pipe.x.bldg", "under"},
        {"utility/power-wire.x.bldg", "under"},
        {"roads/road.x.bldg", "above"},
        {"roads/road.hard-elbow.bldg", "above"},
        {"subway/metro-station.bldg", "under"},
    };
    for (const Case& c : cases)
        for (int n = 0; n < 4; ++n)
            EXPECT_TRUE(read_png_header(image_path(c.base, n, c.layer))) << c.base << " " << n;
}

// Buildings the keys place directly, and the demolish marker: prototypes with ghost images (the
// single-item draw uses "above.cars").
TEST(SpriteFiles, HotkeyBuildingsHaveTheirGhostImages) {
    // Names are given without a suffix: "roads/bus-stop" is looked up as the prototype
    // "roads/bus-stop.bldg.json" and its images under the base "roads/bus-stop.bldg".
    for (const char* name : {"roads/bus-stop", "roads/parking-lot", "utility/water-tower",
                             "utility/sewer-pond", "utility/coal-power-plant", "deletion"}) {
        EXPECT_TRUE(installed_protos().find(std::string(name) + ".bldg.json")) << name;
        for (int n = 0; n < 4; ++n)
            EXPECT_TRUE(read_png_header(image_path(std::string(name) + ".bldg", n, "above.cars")))
                << name << " " << n;
    }
}

// The build menus show "buildings/<name>.<ui_rotation>.above.png" for every prototype listed, and
// the subway button one fixed image.
TEST(SpriteFiles, EveryBuildMenuButtonHasItsImage) {
    int listed = 0;
    for (const auto& proto : installed_protos().protos) {
        // Any tool menu other than None lists the prototype.
        bool in_menu = !std::holds_alternative<tool_menu::None>(proto->tool_menu);
        // A service impact lists it when radius plus intensity is non-zero; the sum is taken as
        // unsigned 32-bit so it wraps instead of overflowing.
        for (const auto& impact :
             {proto->fire_safety, proto->healthcare, proto->crime_safety, proto->education})
            if (impact && static_cast<std::int32_t>(static_cast<std::uint32_t>(impact->radius) +
                                                    static_cast<std::uint32_t>(impact->intensity)) != 0)
                in_menu = true;
        // Providing any non-zero amount of a utility lists it as well.
        for (const auto& [util, amount] : proto->util.util_provide)
            if (amount != 0) in_menu = true;
        if (!in_menu) continue;
        ++listed;
        // Drops the last five characters, ".json", so "roads/road.x.bldg.json" becomes the image
        // base "roads/road.x.bldg"; names are expected to end in that suffix.
        const std::string base = proto->name.substr(0, proto->name.size() - 5);
        // The button shows only the image of the prototype's ui_rotation, not all four.
        const auto path = image_path(base, proto->ui_rotation, "above");
        EXPECT_TRUE(load_image(path)) << proto->name << ": button image " << path;
    }
    EXPECT_GT(listed, 10);
    EXPECT_TRUE(load_image(buildings_dir() / "subway/subway-rail.straight.bldg.0.under.png"));
}

TEST(SpriteFiles, WindowIconDecodes) {
    // The icon only has to decode and be square; no size is required.
    const auto icon = load_image(game_dir() / "ui" / "app_icon.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, icon->height);
}

} // namespace
} // namespace quarvane::content
