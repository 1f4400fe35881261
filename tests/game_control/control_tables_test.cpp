// The flat functions that need no running game.
#include "quarvane/flat/control.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// Width is checked exactly; height is the width over the square root of two, 256 / 1.41421356... =
// 181.0193..., pinned as a literal and within 1e-9 of the formula.
TEST(ControlTables, TileSizesAtScaleOne) {
    EXPECT_EQ(tile_pixel_width(), 256.0);
    EXPECT_DOUBLE_EQ(tile_pixel_height(), 181.01933598375618);
    EXPECT_NEAR(tile_pixel_height(), 256.0 / std::sqrt(2.0), 1e-9);
}

// Zones 1 to 3 write an opaque colour (alpha 255), while zones 0 and 4 leave all four bytes as
// they were.
TEST(ControlTables, ZoneColorPerToolZone) {
    struct Case {
        std::uint8_t tool_zone;
        std::array<std::uint8_t, 4> expected;
    };
    // The sentinel 7s show which bytes a call leaves alone.
    const Case cases[] = {
        {0, {7, 7, 7, 7}},     {1, {0, 255, 0, 255}}, {2, {0, 0, 255, 255}},
        {3, {255, 0, 0, 255}}, {4, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        // Refilled for every case so that an earlier write cannot hide a buffer the call left
        // untouched.
        std::array<std::uint8_t, 4> rgba{7, 7, 7, 7};
        control_zone_color(c.tool_zone, rgba.data());
        EXPECT_EQ(rgba, c.expected) << "tool zone " << int(c.tool_zone);
    }
}

// Kind indexes the expected names; each returned string belongs to the caller and goes back
// through control_free_c_string.
TEST(ControlTables, ConduitProtoNamePerUtilityKind) {
    const char* expected[] = {"utility/water-pipe.x.bldg.json", "utility/sewer-pipe.x.bldg.json",
                              "utility/power-wire.x.bldg.json"};
    for (std::uint8_t kind = 0; kind < 3; ++kind) {
        char* name = control_conduit_proto_name(kind);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), expected[kind]);
        control_free_c_string(name);
    }
    // Freeing null must be accepted without failing.
    control_free_c_string(nullptr);
}

// Kind 3 is one past the known kinds: the call ends the process, and its message names the kind.
TEST(ControlTablesDeathTest, ConduitProtoNameOfAnUnknownKindStops) {
    EXPECT_DEATH(control_conduit_proto_name(3), "utility kind 3");
}

} // namespace

namespace {

// dev_ui_tree_present prints the directory it checks and returns whether it exists. It runs first
// with game/ui2 missing, then again after creating it.
TEST(ControlTables, DevUiTreeIsLookedForBesideTheProgram) {
    const quarvane::test::TempDir temp;
    const std::filesystem::path& root = temp.path();
    // The tree root/bundle/game/ui2 is three levels up from a program inside a bundle
    // (root/bundle/Contents/MacOS/bin) and one level up otherwise (root/bundle/bin).
    const std::filesystem::path inside = root / "bundle" / "Contents" / "MacOS" / "bin";
    const std::filesystem::path outside = root / "bundle" / "bin";
    std::filesystem::create_directories(inside);
    std::filesystem::create_directories(outside);
    struct Case {
        std::filesystem::path base;
        bool in_bundle;
        bool expected;
    };
    // The program's directory comes with a separator at its end (as SDL gives it) or without; the path
    // looked at has one separator there either way.
    const struct {
        std::filesystem::path base;
        bool in_bundle;
        std::string looked_at;
    } before[] = {
        {outside, false, outside.string() + "/../game/ui2/"},
        {outside / "", false, outside.string() + "/../game/ui2/"},
        {inside, true, inside.string() + "/../../../game/ui2/"},
        {inside / "", true, inside.string() + "/../../../game/ui2/"},
    };
    for (const auto& c : before) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(dev_ui_tree_present(c.base.c_str(), c.in_bundle)) << c.base;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Checking if dev dirs exist at '" + c.looked_at + "'\n");
    }
    std::filesystem::create_directories(root / "bundle" / "game" / "ui2");
    // in_bundle picks the climb: inside without a bundle looks at bundle/Contents/MacOS/game/ui2,
    // and Contents/x in a bundle climbs three levels to root/game/ui2. Neither exists.
    const Case after[] = {{outside, false, true},
                          {inside, true, true},
                          {inside, false, false},
                          {root / "bundle" / "Contents" / "x", true, false}};
    for (const Case& c : after) {
        testing::internal::CaptureStdout();
        // Makes sure each base exists, including the Contents/x case that the earlier setup never
        // created.
        std::filesystem::create_directories(c.base);
        EXPECT_EQ(dev_ui_tree_present(c.base.c_str(), c.in_bundle), c.expected) << c.base;
        // The message is discarded here; only the first loop checks it.
        testing::internal::GetCapturedStdout();
    }
}

} // namespace
