// The writer: number and text forms, compact and pretty layout, failure, and an independent reader
// (nlohmann-json) of what we write.
#include "json_test_types.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace quarvane::testing {
namespace {

std::string f32(float v) {
    std::string s;
    json::append_f32(s, v);
    return s;
}

std::string f64(double v) {
    std::string s;
    json::append_f64(s, v);
    return s;
}

TEST(JsonWriter, Float32Forms) {
    const std::pair<float, const char*> cases[] = {
        {50.0f, "50.0"},
        {12.5f, "12.5"},
        {1e20f, "1e+20"},
        {1e-7f, "1e-7"},
        {0.000001f, "0.000001"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1.5e-7f, "1.5e-7"},
        {0.1f, "0.1"},
        {-3.25f, "-3.25"},
        {16777216.0f, "16777216.0"},
        {3.4028235e38f, "3.4028235e+38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(f32(v), text) << v;
}

TEST(JsonWriter, Float64Forms) {
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.5"},
        {3.0, "3.0"},
        {0.00001, "0.00001"},
        {1000000000000000.0, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e-6, "1.5e-6"},
        {2.5e20, "2.5e+20"},
        {5e-324, "5e-324"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(f64(v), text) << v;
}

TEST(JsonWriter, FloatsReadBackExactly) {
    for (double v : {0.1, 1.0 / 3.0, 123456.789e-300, 6.02214076e23, 2.2250738585072014e-308, 4.9e-324}) {
        auto back = json::decode<double>(f64(v));
        ASSERT_TRUE(back) << f64(v);
        EXPECT_EQ(*back, v);
    }
    for (float v : {0.1f, 1.0f / 3.0f, 1e-45f, 3.4028235e38f, 7.0e-10f}) {
        auto back = json::decode<float>(f32(v));
        ASSERT_TRUE(back) << f32(v);
        EXPECT_EQ(*back, v);
    }
}

TEST(JsonWriter, TextEscapes) {
    EXPECT_EQ(json::encode_message(std::string("q\"b\\t\tu\x01")), R"("q\"b\\t\tu\u0001")");
    EXPECT_EQ(json::encode_message(std::string("\b\f\n\r\x1f")), R"("\b\f\n\r\u001f")");
    EXPECT_EQ(json::encode_message(std::string("\xc3\xa9/\x7f")), "\"\xc3\xa9/\x7f\"");
    // Only a text that is not UTF-8 makes the writer fail.
    EXPECT_EQ(json::encode_message(std::string("bad \xff")), "CANNOT SERIALIZE");
    EXPECT_FALSE(json::encode(ChatMsg{"\xc3"}.text));
    GameMsgToServer chat{MetaS{ChatMsg{"line \"1\"\n"}}};
    EXPECT_EQ(json::encode_message(chat), R"({"Meta":{"ChatMsg":"line \"1\"\n"}})");
}

TEST(JsonWriter, RecordsInDeclarationOrderWithNulls) {
    UserDisplayInfo info{"Ann", "Itch", std::nullopt};
    EXPECT_EQ(json::encode_message(info), R"({"name_on_platform":"Ann","platform":"Itch","icon_url":null})");
    EXPECT_EQ(json::encode_message(TilePos{12, -3}), R"({"x":12,"y":-3})");
    EXPECT_EQ(json::encode_message(ControlEventMsg{PlaceZone{{1, 2}, ZoneType::Commercial}}),
              R"({"PlaceZone":{"tile":{"x":1,"y":2},"zone":"commercial"}})");
    EXPECT_EQ(json::encode_message(std::map<UtilId, int>{{UtilId::Power, 1}, {UtilId::Water, 2}}),
              R"({"water":2,"power":1})");
    EXPECT_EQ(json::encode_message(std::vector<std::uint8_t>{0, 255}), "[0,255]");
}

TEST(JsonWriter, PrettyReportLeavesOutAbsentFields) {
    TagReport root{2.0, 1, std::nullopt, {}};
    TagReport child{0.5, 4, 25.0, {}};
    root.tags.insert_or_assign("step", child);
    root.tags.insert_or_assign("empty", TagReport{0.0, 0, std::nan(""), {}});
    auto text = json::encode_pretty(root);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n"
                     "  \"total_seconds\": 2.0,\n"
                     "  \"total_count\": 1,\n"
                     "  \"tags\": {\n"
                     "    \"step\": {\n"
                     "      \"total_seconds\": 0.5,\n"
                     "      \"total_count\": 4,\n"
                     "      \"percent_seconds_of_outer\": 25.0\n"
                     "    },\n"
                     "    \"empty\": {\n"
                     "      \"total_seconds\": 0.0,\n"
                     "      \"total_count\": 0,\n"
                     "      \"percent_seconds_of_outer\": null\n"
                     "    }\n"
                     "  }\n"
                     "}");
    auto arrays = json::encode_pretty(std::vector<std::vector<int>>{{1, 2}, {}});
    EXPECT_EQ(*arrays, "[\n  [\n    1,\n    2\n  ],\n  []\n]");
}

// An independent reader agrees with what we write.
TEST(JsonWriter, IndependentReaderAgrees) {
    FrontData fd;
    fd.zones = {{{1, -2}, ZoneType::Industrial}};
    fd.player_placed_buildings = {WithRotation{{3, 4}, 2, "dir/\"q\".bldg.json"},
                                  NoRotation{{0, 0}, "\xc3\xa9"}};
    fd.conduits[UtilId::Sewer] = {{5, 6}, {7, 8}};
    fd.treasury_balance = std::numeric_limits<std::int64_t>::min();
    fd.seed = {1, 2, 255};
    fd.traffic = std::unordered_map<TilePos, std::uint32_t>{{{9, 9}, 4000000000u}};
    const std::string text = json::encode_message(fd);
    const auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["zones"][0][0]["y"], -2);
    EXPECT_EQ(j["zones"][0][1], "industrial");
    EXPECT_EQ(j["player_placed_buildings"][0][2], "dir/\"q\".bldg.json");
    EXPECT_EQ(j["player_placed_buildings"][1][1], "\xc3\xa9");
    EXPECT_EQ(j["conduits"]["sewer"].size(), 2u);
    EXPECT_EQ(j["treasury_balance"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(j["traffic"][0][1].get<std::uint32_t>(), 4000000000u);
    EXPECT_EQ(j["seed"], nlohmann::json::parse("[1,2,255]"));

    Floats fl{1e20f, 5e-324};
    const auto jf = nlohmann::json::parse(json::encode_message(fl));
    EXPECT_EQ(jf["f32"].get<float>(), 1e20f);
    EXPECT_EQ(jf["f64"].get<double>(), 5e-324);
    const std::string all_controls = [] {
        std::string s;
        for (int c = 0; c < 0x80; ++c)
            s += static_cast<char>(c);
        return s;
    }();
    EXPECT_EQ(nlohmann::json::parse(json::encode_message(all_controls)).get<std::string>(), all_controls);
}

TEST(JsonWriter, RoundTripThroughBothReaders) {
    const std::string text =
        R"({"footprint":[3,2],"friendly-name":"Shop \"A\"","zone":"commercial","construct-time":7,)"
        R"("requirements":{"max-pollution":-4,"min-fire-safety":null},"cost-to-build":18446744073709551615,)"
        R"("terrain-chances":{"grass":9},"pollution":{"radius":3,"strength":10},)"
        R"("puzzle-biases":{"t":1,"elbow":2,"hard_elbow":3,"end":4,"straight":5},"ui-rotation":2,)"
        R"("tool-menu":{"SubwayTransit":4},"transit":{"thru":[{"modes":["ElBus","UnderRail"],"connectivity":["1"],)"
        R"("speed_mul":0.75,"each_tile_limit":10}],"transfers":[{"modes":["GroundWalk","UnderRail"],"points":["x"],)"
        R"("each_tile_limit":null}]},"demands":{"jobs":{"min":1,"cap":2}},"util-provide":{"sewer":3}})";
    auto def = json::decode<BldgDef>(text);
    ASSERT_TRUE(def) << def.error().text();
    const std::string written = json::encode_message(*def);
    auto again = json::decode<BldgDef>(written);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(json::encode_message(*again), written);
    auto value = json::decode_value<BldgDef>(*json::parse(written));
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(json::encode_message(*value), written);
    const auto j = nlohmann::json::parse(written);
    EXPECT_EQ(j["tool-menu"]["SubwayTransit"], 4);
    EXPECT_EQ(j["cost-to-build"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(j["transit"]["thru"][0]["speed_mul"].get<double>(), 0.75);
    EXPECT_TRUE(j["requirements"]["min-fire-safety"].is_null());
    // A Value written out gives the same text.
    EXPECT_EQ(json::encode_message(*json::parse(written)), written);
}

} // namespace
} // namespace quarvane::testing
