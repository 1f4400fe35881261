// The typed JSON layer on the building definition: records with defaults, flattened members,
// enumerations and variants, read from text and from buffered values with the exact messages and
// positions, and written back.
#include "core/base/json/json.h"
#include "core/protos/bldg_def.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quarvane {
namespace {

// Unlike message_of in the decode test, error().text() keeps the " at line N column M" suffix, so
// these cases pin positions too.
template <class T>
std::string decode_error(std::string_view text) {
    auto v = json::decode<T>(text);
    if (v) return "ok";
    return v.error().text();
}

struct Case {
    std::string text;
    std::string error;
};

// Written without spaces so the column numbers in FaultsWithPositions can be counted by hand.
const std::string kTransit = R"("transit":{"thru":[],"transfers":[]})";

TEST(JsonBldgDef, SmallDefinitionTakesDefaults) {
    // Surrounding whitespace is accepted. tool_menu index 0 is the None alternative.
    const std::string text = R"( {"footprint": [1, 1], "transit": {"thru": [{"modes": ["GroundWalk"],
        "connectivity": [" 1 ", "1 1", " 1 "], "speed_mul": 1}], "transfers": []}} )";
    auto def = json::decode<BldgDef>(text);
    ASSERT_TRUE(def) << def.error().text();
    EXPECT_EQ(def->footprint, (std::array<std::uint8_t, 2>{1, 1}));
    EXPECT_FALSE(def->friendly_name);
    EXPECT_FALSE(def->zone);
    EXPECT_EQ(def->construct_time, 0u);
    EXPECT_FALSE(def->requirements.min_education);
    EXPECT_EQ(def->puzzle_biases.straight, 0);
    EXPECT_EQ(def->tool_menu.index(), 0u);
    EXPECT_TRUE(def->markets.demands.empty());
    EXPECT_TRUE(def->utils.util_consume.empty());
    ASSERT_EQ(def->transit.thru.size(), 1u);
    EXPECT_EQ(def->transit.thru[0].speed_mul, 1.0);
    EXPECT_EQ(def->transit.thru[0].modes, std::vector<TransitMode>{TransitMode::GroundWalk});
    EXPECT_FALSE(def->transit.thru[0].each_tile_limit);
}

TEST(JsonBldgDef, FaultsWithPositions) {
    const std::string T = kTransit;
    // Positions point where the fault is found. In {"footprint":[1], the closing bracket is column
    // 16, where the length is checked. In {"zone":"commercial"} the missing footprint is reported
    // at the final brace, column 21. A duplicate key is reported at the end of the second "zone",
    // column 27. A [0,0] footprint decodes, and a tagged zone map with a second key fails.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid type: sequence, expected struct BldgDef at line 1 column 0"},
        {R"({"footprint":[1],)" + T + "}",
         "invalid length 1, expected an array of length 2 at line 1 column 16"},
        {R"({"footprint":[1,2,3],)" + T + "}", "trailing characters at line 1 column 19"},
        {R"({"footprint":[256,1],)" + T + "}",
         "invalid value: integer `256`, expected u8 at line 1 column 17"},
        {R"({"footprint":[-1,1],)" + T + "}", "invalid value: integer `-1`, expected u8 at line 1 column 16"},
        {R"({"footprint":[0,0],)" + T + "}", "ok"},
        {R"({"zone":"commercial"})", "missing field `footprint` at line 1 column 21"},
        {R"({"footprint":[1,1]})", "missing field `transit` at line 1 column 19"},
        {R"({"zone":"commercial","zone":"commercial","footprint":[1,1],)" + T + "}",
         "duplicate field `zone` at line 1 column 27"},
        {R"({"footprint":[1,1],)" + T + R"(,"demands":{},"demands":{}})",
         "duplicate field `demands` at line 1 column 82"},
        {R"({"footprint":[1,1],"zone":null,)" + T + "}", "ok"},
        {R"({"footprint":[1,1],"zone":"Commercial",)" + T + "}",
         "unknown variant `Commercial`, expected one of `residential`, `commercial`, `industrial` at line 1 "
         "column 38"},
        {R"({"footprint":[1,1],"zone":3,)" + T + "}", "expected value at line 1 column 27"},
        {R"({"footprint":[1,1],"zone":{"industrial":null,"x":1},)" + T + "}",
         "expected value at line 1 column 44"},
        {R"({"footprint":[1,1],"zone":{"industrial":{}},)" + T + "}",
         "invalid type: map, expected unit at line 1 column 40"},
        {R"({"footprint":[1,1],"tool-menu":"RoadTransit",)" + T + "}",
         "invalid type: unit variant, expected newtype variant at line 1 column 44"},
        {R"({"footprint":[1,1],"tool-menu":null,)" + T + "}", "expected value at line 1 column 32"},
        {R"({"footprint":[1,1],"util-consume":{"gas":1},)" + T + "}",
         "unknown variant `gas`, expected one of `water`, `sewer`, `power` at line 1 column 81"},
        {R"({"footprint":[1,1],"construct-time":2.0,)" + T + "}",
         "invalid type: floating point `2.0`, expected u64 at line 1 column 39"},
        {R"({"footprint":[1,1],"construct-time":-5,)" + T + "}",
         "invalid value: integer `-5`, expected u64 at line 1 column 38"},
        {R"({"footprint":[1,1],"cost-to-build":null,)" + T + "}",
         "invalid type: null, expected u64 at line 1 column 39"},
        {R"({"footprint":[1,1],"demands":{"m":{"min":1}},)" + T + "}",
         "missing field `cap` at line 1 column 82"},
        {R"({"footprint":[1,1],"demands":{"m":[2,5,7]},)" + T + "}",
         "invalid length 3, expected 2 elements in sequence at line 1 column 80"},
        {R"({"footprint":[1,1],"requirements":[1,2,3],)" + T + "}",
         "invalid length 3, expected struct RequirementsDef with 5 elements at line 1 column 41"},
        {R"({"footprint":[1,1],"requirements":null,)" + T + "}",
         "invalid type: null, expected struct RequirementsDef at line 1 column 38"},
        {R"({"footprint":[1,1],"pollution":{"radius":1},)" + T + "}",
         "missing field `strength` at line 1 column 43"},
        {R"({"footprint":[1,1],"friendly-name":5,)" + T + "}",
         "invalid type: integer `5`, expected a string at line 1 column 36"},
        {R"({"footprint":[1,1],"transit":{"thru":[{"modes":[],"connectivity":[],"speed_mul":1,)"
         R"("each_tile_limit":4294967296}],"transfers":[]}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 110"},
        {R"({"footprint":[1,1],"transit":{"thru":[],"transfers":[{"modes":["ElCar"],"points":[]}]}})",
         "invalid length 1, expected an array of length 2 at line 1 column 71"},
        {R"({"footprint":[1,1],)" + T + "}{}", "trailing characters at line 1 column 57"},
        {R"({"footprint":[1,1],)" + T + ",}", "trailing comma at line 1 column 57"},
        {"{\"footprint\":[1,1],\n\"bogus\":{\"deep\":[1,{\"x\":null}]},\n" + T + "\n}", "ok"},
        {R"({"footprint":[1,1],"bogus":[1,}],)" + T + "}", "expected value at line 1 column 31"},
    };
    // The text is printed on failure, since many cases differ only in one member.
    for (const auto& c : cases)
        EXPECT_EQ(decode_error<BldgDef>(c.text), c.error) << "text: " << c.text;
}

TEST(JsonBldgDef, ValuesOfMembers) {
    const std::string T = kTransit;
    // "hard-elbow" at top level is an unknown member and is skipped.
    auto d = json::decode<BldgDef>(
        R"({"footprint":[2,3],"zone":{"industrial":null},"tool-menu":{"RoadTransit":2},)"
        R"("util-consume":{"power":2,"power":5,"water":1},"puzzle-biases":[4],)"
        R"("requirements":{"min-education":3},"demands":{"jobs":[2,5]},)"
        R"("pollution":[3,10],"terrain-chances":{"b":1,"a":2},)"
        R"("hard-elbow":1,)" +
        T + "}");
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->zone, ZoneType::Industrial);
    ASSERT_EQ(d->tool_menu.index(), 1u);
    EXPECT_EQ(std::get<tool_menu::RoadTransit>(d->tool_menu).place, 2u);
    // Duplicate keys in util-consume keep the last value, 5. The map is ordered by UtilId, so
    // water comes first although power was written first.
    EXPECT_EQ(d->utils.util_consume.at(UtilId::Power), 5u);
    EXPECT_EQ(d->utils.util_consume.begin()->first, UtilId::Water);
    EXPECT_EQ(d->puzzle_biases.t, 4);
    EXPECT_EQ(d->puzzle_biases.straight, 0);
    EXPECT_EQ(d->requirements.min_education, 3);
    EXPECT_FALSE(d->requirements.max_pollution);
    EXPECT_EQ(d->markets.demands.at("jobs").cap, 5u);
    EXPECT_EQ(d->pollution->strength, 10u);
    // terrain-chances is ordered by key, so "a" precedes "b" whatever the input order.
    EXPECT_EQ(d->terrain_chances.begin()->first, "a");

    auto none = json::decode<BldgDef>(R"({"footprint":[1,1],"tool-menu":{"None":null},)" + T + "}");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->tool_menu.index(), 0u);
    // PuzzleBiases spells this member "hard_elbow" (see the round-trip text), so "hard-elbow" is
    // skipped as unknown and hard_elbow stays 0.
    auto biases = json::decode<PuzzleBiases>(R"({"hard-elbow":9,"elbow":2})");
    ASSERT_TRUE(biases);
    EXPECT_EQ(biases->elbow, 2);
    EXPECT_EQ(biases->hard_elbow, 0);
}

// The depth limit counts the building object as the first level; skipped values have none.
TEST(JsonBldgDef, NestingLimit) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "[";
        for (int i = 0; i < depth; ++i)
            s += "]";
        return s;
    };
    // Held for the flattened members (buffered): the object is level 1, so 126 more may open.
    EXPECT_EQ(decode_error<BldgDef>(R"({"footprint":[1,1],"x":)" + nested(126) + "," + kTransit + "}"), "ok");
    // The prefix {"footprint":[1,1],"x": ends at column 23, so the 127th bracket sits at column
    // 150. That makes it the 128th level counting the object, the first one refused.
    EXPECT_EQ(decode_error<BldgDef>(R"({"footprint":[1,1],"x":)" + nested(127) + "," + kTransit + "}"),
              "recursion limit exceeded at line 1 column 150");
    // Skipped by a nested record: no limit.
    EXPECT_EQ(decode_error<PuzzleBiases>(R"({"x":)" + nested(5000) + "}"), "ok");
    // A decode of an ordinary nested container as a plain case alongside the limit checks.
    EXPECT_EQ(decode_error<std::vector<std::vector<int>>>("[[]]"), "ok");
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
    // The written text is compared only with later writes, not with the input, so the input's key
    // order and spacing need not match the writer's.
    auto def = json::decode<BldgDef>(text);
    ASSERT_TRUE(def) << def.error().text();
    const std::string written = json::encode_message(*def);
    auto again = json::decode<BldgDef>(written);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(json::encode_message(*again), written);
    // decode_value reads from an already parsed Value, the buffered path, and must give the same
    // definition as decoding text.
    auto value = json::decode_value<BldgDef>(*json::parse(written));
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(json::encode_message(*value), written);
    const auto j = nlohmann::json::parse(written);
    EXPECT_EQ(j["tool-menu"]["SubwayTransit"], 4);
    // The u64 maximum must survive writing exactly, and the optional min-fire-safety is written as
    // an explicit null.
    EXPECT_EQ(j["cost-to-build"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(j["transit"]["thru"][0]["speed_mul"].get<double>(), 0.75);
    EXPECT_TRUE(j["requirements"]["min-fire-safety"].is_null());
    // A Value written out gives the same text.
    EXPECT_EQ(json::encode_message(*json::parse(written)), written);
}

} // namespace
} // namespace quarvane
