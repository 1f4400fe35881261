/*
 * Tests the versioned save format end to end. A CurrentSave is written to gzip through a sink,
 * inflated, read back with read_versioned_save_json and converted with
 * VersionedSave::into_current. Hand-written JSON cases pin the accepted forms: where the tag sits,
 * the sequence form, unknown keys and tagged V1_1 bodies, along with exact error messages. The
 * last two tests set read_written_form, the straight reader of the exact written form, against
 * read_versioned_save_json_buffered. In every case there, read_versioned_save_json must load
 * exactly when the buffered reader does.
 */
#include "core/saves/load_save.h"
#include "core/saves/versioned_save.h"

#include "city_fixture.h"
#include "save_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace quarvane::saves {
namespace {

using testing::expect_same_world;
using testing::grown_city;
using testing::gzip_of;

// Inflates a whole gzip member in one call into a 16 MiB buffer (1 << 24 bytes). Output larger
// than that stops short of Z_STREAM_END and fails the expectation.
std::string inflate_all(std::string_view gz) {
    z_stream z{};
    // A windowBits of 15 + 16 accepts a gzip wrapper only, matching how plain_gzip writes.
    inflateInit2(&z, 15 + 16);
    std::string out(1 << 24, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// The tiny negative camera y checks that a small fraction survives the text round trip. The
// version carries both a pre-release part and a build part, so all of it must be kept.
CurrentSave sample_save(bool overlay) {
    CurrentSave save;
    save.front_data = grown_city(300, overlay);
    save.camera = {3, 12.5, -0.00001};
    // value() throws if parsing fails, so this literal has to stay a valid version.
    save.game_semantic_version = parse_semver("1.2.0-beta.2+build.7").value();
    return save;
}

TEST(VersionedSave, RoundTripWithAndWithoutOverlay) {
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        const CurrentSave save = sample_save(overlay);
        const std::string gz = gzip_of(save);
        // into_current consumes the value that was read, which is why it is moved below.
        auto back = read_versioned_save_json(inflate_all(gz));
        ASSERT_TRUE(back.has_value()) << back.error().text();
        const CurrentSave loaded = VersionedSave::into_current(std::move(*back));
        expect_same_world(save.front_data, loaded.front_data);
        EXPECT_EQ(loaded.camera, save.camera);
        EXPECT_EQ(loaded.game_semantic_version, save.game_semantic_version);
    }
}

TEST(VersionedSave, ContainerBytes) {
    CurrentSave save = sample_save(false);
    // Without a version, the text must hold an explicit null, and the prefix check relies on that.
    save.game_semantic_version.reset();
    const std::string gz = gzip_of(save);
    // The output must hold at least the ten header bytes and the eight trailer bytes that are
    // checked below.
    ASSERT_GT(gz.size(), 18u);
    // The first ten bytes are pinned exactly, so any change in how the writer frames its gzip
    // member shows up here.
    const unsigned char header[] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF};
    EXPECT_EQ(gz.substr(0, 10), std::string(reinterpret_cast<const char*>(header), 10));
    // A sync-flush point, then the empty final block, then CRC-32 and length.
    const unsigned char tail[] = {0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00};
    // The offset skips the eight-byte trailer and takes the six bytes just before it.
    EXPECT_EQ(gz.substr(gz.size() - 8 - 6, 6), std::string(reinterpret_cast<const char*>(tail), 6));
    const std::string text = inflate_all(gz);
    EXPECT_TRUE(text.starts_with(
        R"({"savefile_shape_variant":"V1_2","game_semantic_version":null,"front_data":{"zones":[[{"x":)"))
        << text.substr(0, 120);
    // The output is compact, with no space, tab or line break anywhere. That is what lets the
    // prefix and suffix checks match exact bytes.
    EXPECT_EQ(text.find_first_of(" \t\n\r"), std::string::npos);
    // The camera is the last key, and -0.00001 is written in plain decimal notation.
    EXPECT_TRUE(text.ends_with(R"("camera":{"rotation":3,"center_x_real":12.5,"center_y_real":-0.00001}})"));
    // An absent overlay is still written, as an explicit null.
    EXPECT_NE(text.find(R"("multiplayer_only":null)"), std::string::npos);
}

TEST(VersionedSave, NonFiniteCameraIsWrittenAsZero) {
    CurrentSave save;
    // NaN and negative infinity have no JSON number form. The writer puts 0.0 in their place, and
    // the text still reads back.
    save.camera = {1, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    auto text = VersionedSave::encode_text(save);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->ends_with(R"("camera":{"rotation":1,"center_x_real":0.0,"center_y_real":0.0}})"))
        << *text;
    EXPECT_TRUE(read_versioned_save_json(*text).has_value());
}

// The zoom is written beside the centre when it is not the world's first level, and read back; a save
// at the first level is written as saves were before the zoom was kept, and a save without it reads as
// that level.
TEST(VersionedSave, TheCamerasZoomIsKeptWhenItIsNotTheFirstLevel) {
    const struct {
        std::optional<std::int8_t> zoom;
        const char* camera;
    } cases[] = {
        {std::nullopt, R"("camera":{"rotation":2,"center_x_real":-4.5,"center_y_real":7.25}})"},
        {std::int8_t{4},
         R"("camera":{"rotation":2,"center_x_real":-4.5,"center_y_real":7.25,"zoom_level":4}})"},
        {std::int8_t{-2},
         R"("camera":{"rotation":2,"center_x_real":-4.5,"center_y_real":7.25,"zoom_level":-2}})"},
    };
    for (const auto& c : cases) {
        CurrentSave save;
        // The fourth camera field is the zoom. The whole camera, zoom included, must survive the
        // round trip.
        save.camera = {2, -4.5, 7.25, c.zoom};
        const auto text = VersionedSave::encode_text(save);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->ends_with(c.camera)) << *text;
        auto back = read_versioned_save_json(*text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(VersionedSave::into_current(std::move(*back)).camera, save.camera);
    }
}

TEST(VersionedSave, TextWithEscapesRoundTrips) {
    CurrentSave save;
    // A newline, quotes and a backslash in a name must be escaped in the text and restored on
    // reading.
    save.front_data.sim_placed_buildings.push_back(
        {sim::SaveBuildingEntry::WithRotation{{1, 2}, 3, "line\nbreak \"quoted\" back\\slash"}});
    auto text = VersionedSave::encode_text(save);
    ASSERT_TRUE(text.has_value());
    // A rotated entry is written as a three-element sequence: the tile object, the rotation, then
    // the name.
    EXPECT_NE(text->find(R"([{"x":1,"y":2},3,"line\nbreak \"quoted\" back\\slash"])"), std::string::npos);
    auto back = read_versioned_save_json(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(
        VersionedSave::into_current(std::move(*back)).front_data.sim_placed_buildings.at(0).proto_name(),
        "line\nbreak \"quoted\" back\\slash");
}

TEST(VersionedSave, InvalidUtf8NameFailsTheWrite) {
    CurrentSave save;
    // The byte 0xFF cannot occur in UTF-8, so the writer refuses this name and write_json returns
    // an error.
    save.front_data.sim_placed_buildings.push_back({sim::SaveBuildingEntry::NoRotation{{1, 2}, "bad\xff"}});
    testing::MemorySink sink;
    EXPECT_FALSE(VersionedSave::write_json(save, sink).has_value());
}

// This is a minimal world with treasury 5 and seed [1], plus a camera whose x is an integer, which
// the reader accepts where a double is expected.
constexpr std::string_view kWorld =
    R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":5,"seed":[1]})";
constexpr std::string_view kCamera = R"({"rotation":2,"center_x_real":1,"center_y_real":-2.5})";

// The state has two timers, one with only a construction start and one with only an abandonment
// start, plus one connection, two rechecks and two burst roots.
sim::SimSavedState sample_sim_state() {
    sim::SimSavedState s;
    s.tick = 4321;
    s.timers = {{{3, 4}, "industrial/lumber-yard.bldg.json", 4300, std::nullopt},
                {{-7, 2}, "residential/cottage.bldg.json", std::nullopt, 4000}};
    s.connections = {{"workforce", {3, 4}, {-7, 2}, 2, 12, {3, 4}, "00A"}};
    s.rechecks = {{{5, 5}, {1, 1}}, {{6, 5}, {2, 1}}};
    s.rechecks_heap_turn = true;
    s.burst_roots = {{0, 0}, {9, -9}};
    return s;
}

// The simulation's part travels under its own key after the camera, only when there is one: a save
// without it is written as before, and a program that does not know the key passes over it.
TEST(VersionedSave, SimulationStateTravelsWhenPresent) {
    for (const bool with_state : {false, true}) {
        SCOPED_TRACE(with_state);
        CurrentSave save = sample_save(false);
        if (with_state) save.sim_state = sample_sim_state();
        const std::string text = inflate_all(gzip_of(save));
        EXPECT_EQ(text.find("sim_state") != std::string::npos, with_state);
        // When a state is present, sim_state follows the camera, so the text no longer ends at the
        // camera's closing brace.
        EXPECT_EQ(text.ends_with(R"("center_y_real":-0.00001}})"), !with_state);
        auto back = read_versioned_save_json(text);
        ASSERT_TRUE(back.has_value()) << back.error().text();
        const CurrentSave loaded = VersionedSave::into_current(std::move(*back));
        // The whole state must compare equal after the round trip, and that includes its absence.
        EXPECT_EQ(loaded.sim_state, save.sim_state);
        expect_same_world(save.front_data, loaded.front_data);
    }
    const std::string world(kWorld);
    const std::string camera(kCamera);
    // In these hand-written texts, an absent or null state reads as none. A state placed before
    // the tag still reads, even with only tick and rechecks given. The two bad states must be
    // refused.
    const struct {
        std::string text;
        std::optional<std::uint64_t> tick; // none: read without a state
        std::string error;
    } cases[] = {
        {R"({"savefile_shape_variant":"V1_2","front_data":)" + world + R"(,"camera":)" + camera + "}",
         {},
         ""},
        {R"({"savefile_shape_variant":"V1_2","front_data":)" + world + R"(,"camera":)" + camera +
             R"(,"sim_state":null})",
         {},
         ""},

        {R"({"sim_state":{"tick":9,"rechecks":[[[1,2],[1,1]]]},"savefile_shape_variant":"V1_2","front_data":)" +
             world + R"(,"camera":)" + camera + "}",
         9, ""},
        {R"({"savefile_shape_variant":"V1_2","front_data":)" + world + R"(,"camera":)" + camera +
             R"(,"sim_state":{"tick":-1}})",
         {},
         "invalid value: integer `-1`, expected u64"},
        {R"({"savefile_shape_variant":"V1_2","front_data":)" + world + R"(,"camera":)" + camera +
             R"(,"sim_state":{"tick":1,"connections":[{"market":"workforce"}]}})",
         {},
         "missing field `receiver`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_versioned_save_json(c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(read.has_value());
            // Only a substring is matched, so the check holds whatever context the message adds
            // around it.
            EXPECT_NE(read.error().text().find(c.error), std::string::npos) << read.error().text();
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error().text();
        const CurrentSave current = VersionedSave::into_current(std::move(*read));
        EXPECT_EQ(current.front_data.treasury_balance, 5);
        EXPECT_EQ(current.sim_state.has_value(), c.tick.has_value());
        // The tick is compared only when both sides have one; the has_value check above already
        // catches a mismatch.
        if (c.tick && current.sim_state) {
            EXPECT_EQ(current.sim_state->tick, *c.tick);
        }
    }
}

TEST(VersionedSave, ReadsEveryAcceptedForm) {
    const std::string world(kWorld);
    const std::string camera(kCamera);
    // There are four accepted forms. The first puts the tag first with a null version, the second
    // puts the tag last with no version key, and the third is the positional sequence [tag,
    // version, world, camera]. The fourth has an unknown top-level key and a camera in sequence
    // form [rotation, x, y].
    const std::string cases[] = {
        R"({"savefile_shape_variant":"V1_2","game_semantic_version":null,"front_data":)" + world +
            R"(,"camera":)" + camera + "}",
        R"({"front_data":)" + world + R"(,"camera":)" + camera + R"(,"savefile_shape_variant":"V1_2"})",
        R"(["V1_2",null,)" + world + "," + camera + "]",
        R"({"extra":[1,{"x":[]}],"savefile_shape_variant":"V1_2","front_data":)" + world +
            R"(,"camera":[2,1,-2.5]})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        auto save = read_versioned_save_json(text);
        ASSERT_TRUE(save.has_value()) << save.error().text();
        const CurrentSave current = VersionedSave::into_current(std::move(*save));
        EXPECT_EQ(current.front_data.treasury_balance, 5);
        // The three-value CameraInfo compares equal, so none of these texts yields a zoom.
        EXPECT_EQ(current.camera, (CameraInfo{2, 1.0, -2.5}));
        EXPECT_FALSE(current.game_semantic_version.has_value());
    }
}

TEST(VersionedSave, TopRecordErrors) {
    const std::string world(kWorld);
    const std::string camera(kCamera);
    // These are exact top-level messages. Errors at the tag or in the raw text carry a line and
    // column; errors from inside the body carry none. The tag must be a string naming V1_1 or
    // V1_2, written once. A semantic version needs all three numbers. The sequence form refuses
    // both a missing camera and an element after it. Text after the value, even on a new line, is
    // refused with its position.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{}", "missing field `savefile_shape_variant` at line 1 column 2"},
        {"[]", "missing field `savefile_shape_variant` at line 1 column 2"},
        {R"({"savefile_shape_variant":"V1_3"})",
         "unknown variant `V1_3`, expected `V1_1` or `V1_2` at line 1 column 32"},
        {R"({"savefile_shape_variant":7})",
         "invalid type: integer `7`, expected variant identifier at line 1 column 27"},
        {R"({"savefile_shape_variant":"V1_2","savefile_shape_variant":"V1_2"})",
         "duplicate field `savefile_shape_variant` at line 1 column 57"},
        {"12",
         "invalid type: integer `12`, expected internally tagged enum VersionedSave at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"savefile_shape_variant":"V1_2","front_data":)" + world + "}", "missing field `camera`"},
        {R"({"savefile_shape_variant":"V1_2","front_data":)" + world +
             R"(,"camera":{"rotation":256,"center_x_real":1,"center_y_real":1}})",
         "invalid value: integer `256`, expected u8"},
        {R"({"savefile_shape_variant":"V1_2","front_data":)" + world + R"(,"camera":[0,null,1]})",
         "invalid type: null, expected f64"},
        {R"({"savefile_shape_variant":"V1_2","game_semantic_version":"1.2","front_data":)" + world +
             ",\"camera\":" + camera + "}",
         "unexpected end of input while parsing patch version number"},
        {R"({"savefile_shape_variant":"V1_2","game_semantic_version":3,"front_data":)" + world +
             ",\"camera\":" + camera + "}",
         "invalid type: integer `3`, expected semver version"},
        {R"(["V1_2",null,)" + world + "," + camera + ",1]",
         "invalid length 4, expected 3 elements in sequence"},
        {R"(["V1_2",null,)" + world + "]", "invalid length 2, expected struct V1_2 with 3 elements"},
        {R"(["V1_2",null,)" + world + "," + camera + "]\n x", "trailing characters at line 2 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto save = read_versioned_save_json(c.text);
        ASSERT_FALSE(save.has_value());
        EXPECT_EQ(save.error().text(), c.error);
    }
}

// A tagged V1_1 body is converted to the current shape. Its sequence-form camera inside
// control_data moves to CurrentSave::camera. The repeated "water" key keeps its last value {2,2}
// instead of being refused. Subway tiles, seed and overlay, which the body does not give, come out
// empty.
TEST(VersionedSave, TaggedLegacyBodyConverts) {
    const std::string text =
        R"({"savefile_shape_variant":"V1_1","control_data":{"zones":[[[1,2],"residential"]],"player_placed_buildings":[[{"x":1,"y":2},"p.json"]],)"
        R"("camera":[1,5.5,6],"conduits":{"water":[[0,0],[0,0],[1,0]],"water":[[2,2]]},"treasury_balance":-3},)"
        R"("sim_data":{"sim_placed_buildings":[[[4,4],2,"s.json"]]},"game_version":7,"game_semantic_version":"1.0.0"})";
    auto save = read_versioned_save_json(text);
    ASSERT_TRUE(save.has_value()) << save.error().text();
    const CurrentSave current = VersionedSave::into_current(std::move(*save));
    const auto& f = current.front_data;
    ASSERT_EQ(f.zones.size(), 1u);
    EXPECT_EQ(f.zones[0].first, (TilePos{1, 2}));
    EXPECT_EQ(f.player_placed_buildings.at(0).proto_name(), "p.json");
    EXPECT_TRUE(
        std::holds_alternative<sim::SaveBuildingEntry::NoRotation>(f.player_placed_buildings.at(0).value));
    EXPECT_EQ(f.sim_placed_buildings.at(0).rotation(), 2);
    EXPECT_EQ(f.conduits.at(UtilId::Water), (std::vector<TilePos>{{2, 2}}));
    EXPECT_TRUE(f.subway_tiles.empty());
    EXPECT_TRUE(f.seed.empty());
    EXPECT_EQ(f.treasury_balance, -3);
    EXPECT_FALSE(f.multiplayer_only.has_value());
    EXPECT_EQ(current.camera, (CameraInfo{1, 5.5, 6.0}));
    // The legacy version string comes through as a parsed semantic version.
    EXPECT_EQ(current.game_semantic_version->to_string(), "1.0.0");
}

} // namespace
} // namespace quarvane::saves

namespace quarvane::saves {
namespace {

// The written form is decoded straight from the text; it must accept nothing that the buffered
// reader refuses, and whatever it does not take goes to the buffered reader.
TEST(VersionedSave, StraightAndBufferedReadersAgree) {
    const std::string head = R"({"savefile_shape_variant":"V1_2","game_semantic_version":null,"front_data":)";
    // This ends with the outer object's closing brace, so the body is complete as it stands.
    const std::string camera = R"(,"camera":{"rotation":0,"center_x_real":0,"center_y_real":0}})";
    const auto world_with = [](std::string_view extra) {
        return R"({"zones":[],"player_placed_buildings":[)" + std::string(extra) +
               R"(],"sim_placed_buildings":[],"conduits":{},"treasury_balance":1,"seed":[]})";
    };
    const std::string sim_state =
        R"({"tick":4321,"timers":[{"anchor":{"x":3,"y":4},"proto_name":"a","construction_start":4300,)"
        R"("abandonment_start":null}],"connections":[{"market":"workforce","receiver":{"x":3,"y":4},)"
        R"("supplier":{"x":-7,"y":2},"amount":2,"capacity":12,"from":{"x":3,"y":4},"moves":"00A"}],)"
        R"("rechecks":[[{"x":5,"y":5},[1,1]]],"rechecks_heap_turn":true,"burst_roots":[{"x":0,"y":0}]})";
    // Drops camera's last character, the outer closing brace, so sim_state can follow as the last
    // key, then closes the object again.
    const auto with_state = [&](std::string_view state) {
        return head + world_with("") + camera.substr(0, camera.size() - 1) + R"(,"sim_state":)" +
               std::string(state) + "}";
    };
    // Builds 130 nested empty arrays to use as the value of an unknown key; both readers refuse
    // it.
    std::string deep;
    for (int i = 0; i < 130; ++i)
        deep += '[';
    for (int i = 0; i < 130; ++i)
        deep += ']';
    // The straight field says whether read_written_form accepts the text, and loads says whether
    // the buffered reader does. No case has straight true and loads false. An unknown top-level
    // key and a zone written as a unit object with {} are cases the straight reader leaves to the
    // buffered one.
    const struct {
        std::string name;
        std::string text;
        bool straight;
        bool loads;
    } cases[] = {
        {"written form", head + world_with("") + camera, true, true},
        {"both building forms", head + world_with(R"([[1,2],"a"],[{"x":1,"y":2},3,"b"])") + camera, true,
         true},
        {"building entry with spaces", head + world_with(R"( [ [1,2] , 3 , "b" ] )") + camera, true, true},
        {"deep unknown value inside a record",
         head + R"({"unknown":)" + deep +
             R"(,"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":1,"seed":[]})" +
             camera,
         false, false},
        {"lone surrogate in an unknown value",
         head +
             R"({"unknown":"\ud800","zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":1,"seed":[]})" +
             camera,
         false, false},
        {"tag repeated at the end",
         head + world_with("") + camera.substr(0, camera.size() - 1) + R"(,"savefile_shape_variant":"V1_2"})",
         false, false},
        {"unknown top-level key", head + world_with("") + camera.substr(0, camera.size() - 1) + R"(,"x":1})",
         false, true},
        {"zone as a unit object with an empty object",
         head +
             R"({"zones":[[[0,0],{"commercial":{}}]],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":1,"seed":[]})" +
             camera,
         false, true},
        {"building with a rotation of 256", head + world_with(R"([[1,2],256,"b"])") + camera, false, false},
        // The simulation's state, written last, is read straight as well: a save that carries it is
        // never read twice.
        {"with the simulation's state", with_state(sim_state), true, true},
        {"with a null state", with_state("null"), true, true},
        {"with the state twice", with_state(sim_state + R"(,"sim_state":)" + sim_state), false, false},
        {"with a state of the wrong form", with_state(R"({"tick":-1})"), false, false},
        {"with an unknown key inside the state",
         with_state(R"({"tick":3,"later":[1],"rechecks":[[[1,2],[1,1]]]})"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto straight = read_written_form(c.text);
        const auto buffered = read_versioned_save_json_buffered(c.text);
        EXPECT_EQ(straight.has_value(), c.straight);
        EXPECT_EQ(buffered.has_value(), c.loads);
        // The combined reader must load exactly the texts the buffered reader loads.
        EXPECT_EQ(read_versioned_save_json(c.text).has_value(), c.loads);
        // When both readers succeed, each body must be V1_2, since std::get throws otherwise, and
        // the two must carry equal simulation states.
        if (straight && buffered) {
            const auto& a = *std::get<std::unique_ptr<V1_2>>(straight->body);
            const auto& b = *std::get<std::unique_ptr<V1_2>>(buffered->body);
            EXPECT_EQ(a.sim_state, b.sim_state);
        }
    }
}

// The tiles of building entries in the exact written form are read in one pass; every other form of
// a tile must come out as the record reader reads it, or be refused as it refuses it.
TEST(VersionedSave, BuildingTilesReadAsTheRecordReaderReadsThem) {
    const std::string head = R"({"savefile_shape_variant":"V1_2","game_semantic_version":null,"front_data":)";
    const std::string camera = R"(,"camera":{"rotation":0,"center_x_real":0,"center_y_real":0}})";
    // Places the tile text as the first element of a single rotated player building.
    const auto save_with = [&](std::string_view tile) {
        return head + R"({"zones":[],"player_placed_buildings":[[)" + std::string(tile) +
               R"(,3,"b"]],"sim_placed_buildings":[],"conduits":{},"treasury_balance":1,"seed":[]})" + camera;
    };
    // The accepted tiles include the i32 extremes, keys in either order, whitespace around values
    // and the sequence form. The refused ones include a leading zero, a fraction, an exponent,
    // 2147483648 (one past i32), a missing key, a repeated key and a bare minus sign.
    const struct {
        std::string_view tile;
        std::optional<TilePos> read; // none: refused
    } cases[] = {
        {R"({"x":1,"y":2})", TilePos{1, 2}},
        {R"({"x":0,"y":0})", TilePos{0, 0}},
        {R"({"x":-7,"y":-123456789})", TilePos{-7, -123456789}},
        {R"({"x":999999999,"y":-999999999})", TilePos{999999999, -999999999}},
        {R"({"x":2147483647,"y":-2147483648})", TilePos{2147483647, -2147483648}},
        {R"({"x":-0,"y":3})", std::nullopt}, // -0 reads as a float
        {R"({"y":2,"x":1})", TilePos{1, 2}},
        {R"({ "x":1,"y":2})", TilePos{1, 2}},
        {R"({"x":1 ,"y":2 })", TilePos{1, 2}},
        {R"([5,6])", TilePos{5, 6}},
        {R"({"x":01,"y":2})", std::nullopt},
        {R"({"x":1.0,"y":2})", std::nullopt},
        {R"({"x":1e2,"y":2})", std::nullopt},
        {R"({"x":2147483648,"y":0})", std::nullopt},
        {R"({"x":1})", std::nullopt},
        {R"({"x":1,"y":2,"x":1})", std::nullopt},
        {R"({"x":-,"y":2})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tile);
        const std::string text = save_with(c.tile);
        auto read = read_versioned_save_json(text);
        auto buffered = read_versioned_save_json_buffered(text);
        // Both readers must agree on acceptance, and ASSERT keeps error() or a dereference from
        // reaching a result of the wrong kind.
        ASSERT_EQ(read.has_value(), c.read.has_value());
        ASSERT_EQ(buffered.has_value(), c.read.has_value());
        if (!c.read) {
            // A refusal must produce the same message from both paths.
            EXPECT_EQ(read.error().text(), buffered.error().text());
            continue;
        }
        // into_current consumes each save, and this loop uses each one only once.
        for (auto* save : {&*read, &*buffered}) {
            const CurrentSave current = VersionedSave::into_current(std::move(*save));
            ASSERT_EQ(current.front_data.player_placed_buildings.size(), 1u);
            EXPECT_EQ(current.front_data.player_placed_buildings[0].tile(), *c.read);
        }
    }
}

} // namespace
} // namespace quarvane::saves
