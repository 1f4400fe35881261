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

// Appends into a fresh string, so the result is exactly the text the writer produces for v.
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
    // The float cases fix when exponent form is used: 1e12f is written plainly but 1e13f with an
    // exponent, and 0.000001 plainly but 1e-7 with one. Integral values gain ".0", the sign of
    // -0.0 is kept, and NaN and infinity become null.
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
    // For doubles, 1e15 is written plainly and 1e16 with an exponent. 0.1+0.2 shows that every
    // digit needed to tell the value apart is written.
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
    // The values include the smallest normal and subnormal doubles and floats, so reading back
    // must be exact even at those extremes.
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
    // A lone UTF-8 lead byte is an incomplete sequence, so encode fails.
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
    // Enum keys are written as lower-case strings in an object, and the expected text lists water
    // before power.
    EXPECT_EQ(json::encode_message(std::map<UtilId, int>{{UtilId::Power, 1}, {UtilId::Water, 2}}),
              R"({"water":2,"power":1})");
    EXPECT_EQ(json::encode_message(std::vector<std::uint8_t>{0, 255}), "[0,255]");
}

// Pretty output uses two-space indents and ": " between key and value. An absent percentage is
// left out, but a NaN one is present and written as null. Empty tags maps are left out, and the
// ordered map keeps insertion order, so "step" comes before "empty".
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
    // An empty array stays "[]" on one line, while non-empty arrays put each element on its own
    // line.
    EXPECT_EQ(*arrays, "[\n  [\n    1,\n    2\n  ],\n  []\n]");
}

// An independent reader agrees with what we write.
TEST(JsonWriter, IndependentReaderAgrees) {
    // 1e20f and 5e-324 are read back by the independent reader to the same float and the same
    // subnormal double.
    Floats fl{1e20f, 5e-324};
    const auto jf = nlohmann::json::parse(json::encode_message(fl));
    EXPECT_EQ(jf["f32"].get<float>(), 1e20f);
    EXPECT_EQ(jf["f64"].get<double>(), 5e-324);
    // Builds all 128 ASCII codes, NUL included, so every escape the writer uses must be one the
    // independent reader turns back into the same character.
    const std::string all_controls = [] {
        std::string s;
        for (int c = 0; c < 0x80; ++c)
            s += static_cast<char>(c);
        return s;
    }();
    EXPECT_EQ(nlohmann::json::parse(json::encode_message(all_controls)).get<std::string>(), all_controls);
}

} // namespace
} // namespace quarvane::testing
