/*
 * Drives decode_bldg_def over minimal definitions built by def_with. It checks that absent members
 * take BldgDef's defaults, that faults give exact messages (message_of strips the trailing
 * position), that records, lots and variants also decode from array and map forms, and that very
 * deep nesting is refused with an error. Success is read through has_value and failure through
 * error(), so the decoder returns either a BldgDef or a message string.
 */
#include "core/protos/bldg_def.h"

#include <gtest/gtest.h>

namespace quarvane {
namespace {

// The smallest lot used here: one thru entry for GroundWalk and no transfers. It is needed because
// a definition without transit is rejected.
const std::string kLot =
    R"("transit": {"thru": [{"modes": ["GroundWalk"], "connectivity": [" 1 ", "1 1", " 1 "], "speed_mul": 1}], "transfers": []})";

// A definition with the given members before the lot.
std::string def_with(const std::string& members) {
    // The comma is added only when members is non-empty. For example, def_with("") gives
    // {"footprint": [1, 1], "transit": ...} with no stray comma.
    return "{\"footprint\": [1, 1], " + members + (members.empty() ? "" : ", ") + kLot + "}";
}

// The message without its position.
std::string message_of(const std::string& text) {
    const auto def = decode_bldg_def(text);
    if (def) return "ok";
    const auto at = def.error().rfind(" at line ");
    return at == std::string::npos ? def.error() : def.error().substr(0, at);
}

TEST(BldgDefDecode, SmallExampleTakesEveryDefault) {
    // Only footprint and transit are given, so every other member must equal a default-constructed
    // BldgDef, and the tool menu must default to None.
    const auto def = decode_bldg_def(def_with(""));
    ASSERT_TRUE(def.has_value()) << def.error();
    BldgDef expected;
    expected.footprint = {1, 1};
    expected.transit.thru = {TransitLotThru{.modes = {TransitMode::GroundWalk},
                                            .connectivity = {" 1 ", "1 1", " 1 "},
                                            .speed_mul = 1.0,
                                            .each_tile_limit = std::nullopt}};
    EXPECT_EQ(*def, expected);
    EXPECT_TRUE(std::holds_alternative<tool_menu::None>(def->tool_menu));
}

TEST(BldgDefDecode, FaultMessages) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Whole definitions must be unique by key: a second "zone" or "demands" is a fault. Unknown
    // members are skipped but must still be valid JSON, so "nul" fails with "expected ident" while
    // the deep valid value decodes as "ok".
    const Case cases[] = {
        {"{\"footprint\": [1], " + kLot + "}", "invalid length 1, expected an array of length 2"},
        {"{\"footprint\": [1, 1, 1], " + kLot + "}", "trailing characters"},
        {"{\"footprint\": [256, 1], " + kLot + "}", "invalid value: integer `256`, expected u8"},
        {"{\"footprint\": [-1, 1], " + kLot + "}", "invalid value: integer `-1`, expected u8"},
        {"{}", "missing field `footprint`"},
        {R"({"footprint": [1, 1]})", "missing field `transit`"},
        {def_with(R"("zone": "commercial", "zone": "commercial")"), "duplicate field `zone`"},
        {def_with(R"("demands": {}, "demands": {})"), "duplicate field `demands`"},
        {def_with(R"("zone": "Commercial")"),
         "unknown variant `Commercial`, expected one of `residential`, `commercial`, `industrial`"},
        {def_with(R"("zone": 3)"), "expected value"},
        {def_with(R"("tool-menu": "RoadTransit")"), "invalid type: unit variant, expected newtype variant"},
        {def_with(R"("tool-menu": null)"), "expected value"},
        {def_with(R"("util-consume": {"gas": 1})"),
         "unknown variant `gas`, expected one of `water`, `sewer`, `power`"},
        {def_with(R"("construct-time": 2.0)"), "invalid type: floating point `2.0`, expected u64"},
        {def_with(R"("construct-time": -5)"), "invalid value: integer `-5`, expected u64"},
        {def_with(R"("cost-to-build": null)"), "invalid type: null, expected u64"},
        {def_with(R"("demands": {"jobs": {"min": 1}})"), "missing field `cap`"},
        {def_with(R"("demands": {"jobs": [2, 5, 7]})"), "invalid length 3, expected 2 elements in sequence"},
        {def_with(R"("requirements": [1, 2, 3])"),
         "invalid length 3, expected struct RequirementsDef with 5 elements"},
        {def_with(R"("requirements": null)"), "invalid type: null, expected struct RequirementsDef"},
        {def_with(R"("pollution": {"radius": 3})"), "missing field `strength`"},
        {def_with(R"("friendly-name": 5)"), "invalid type: integer `5`, expected a string"},
        {def_with(R"("unknown": [1, {"deep": null}])"), "ok"},
        {def_with(R"("unknown": [1, {"deep": nul}])"), "expected ident"},
        {"", "EOF while parsing a value"},
        {"[1]", "invalid type: sequence, expected struct BldgDef"},
        {def_with("") + " {}", "trailing characters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of(c.text), c.message) << c.text;
    // The unstripped message ends with the position; empty input reports column 0.
    EXPECT_EQ(decode_bldg_def("").error(), "EOF while parsing a value at line 1 column 0");
}

TEST(BldgDefDecode, AlternativeFormsAndDefaults) {
    // The same members in other forms. zone is a one-key map, tool-menu a map holding the place,
    // pollution a [radius, strength] pair, and puzzle-biases a short array whose missing trailing
    // fields stay 0. A null friendly-name counts as absent, and the unknown "puzzle-biases-x" is
    // ignored.
    const auto def = decode_bldg_def(def_with(
        R"("zone": {"industrial": null}, "tool-menu": {"RoadTransit": 2}, "util-consume": {"power": 2, "power": 5},
           "demands": {"jobs": [2, 5]}, "requirements": {"min-education": 5}, "puzzle-biases": [4],
           "pollution": [3, 10], "friendly-name": null, "puzzle-biases-x": 1)"));
    ASSERT_TRUE(def.has_value()) << def.error();
    EXPECT_EQ(def->zone, ZoneType::Industrial);
    EXPECT_EQ(std::get<tool_menu::RoadTransit>(def->tool_menu).place, 2u);
    // Inside util-consume a repeated key is not an error; the later value 5 replaces 2.
    EXPECT_EQ(def->utils.util_consume.at(UtilId::Power), 5u);
    EXPECT_EQ(def->markets.demands.at("jobs"), (MarketMinCapDef{2, 5}));
    RequirementsDef reqs;
    reqs.min_education = 5;
    EXPECT_EQ(def->requirements, reqs);
    EXPECT_EQ(def->puzzle_biases, (PuzzleBiases{4, 0, 0, 0, 0}));
    EXPECT_EQ(def->pollution, (ImpactDef{3, 10}));
    EXPECT_FALSE(def->friendly_name);

    const auto none = decode_bldg_def(def_with(R"("tool-menu": {"None": null}, "zone": null)"));
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(std::holds_alternative<tool_menu::None>(none->tool_menu));
    EXPECT_FALSE(none->zone);

    // The lot as arrays: transit is [thru, transfers] and a thru entry is [modes, connectivity,
    // speed_mul, limit]. A mode may also be written as a map with a null value.
    const auto lot = decode_bldg_def(
        R"({"footprint": [1, 1], "transit": [[[["UnderRail"], [" 1 ", "1 1", " 1 "], 2, null]],
             [{"modes": [{"UnderRail": null}, "GroundWalk"], "points": ["X"], "each_tile_limit": 7}]]})");
    ASSERT_TRUE(lot.has_value()) << lot.error();
    EXPECT_EQ(lot->transit.thru[0].speed_mul, 2.0);
    // A transfer's modes compare to a two-element array, which is why the single-mode transfer
    // just below fails with "expected an array of length 2".
    EXPECT_EQ(lot->transit.transfers[0].modes, (std::array{TransitMode::UnderRail, TransitMode::GroundWalk}));
    EXPECT_EQ(lot->transit.transfers[0].each_tile_limit, 7u);
    EXPECT_EQ(
        message_of(
            R"({"footprint": [1, 1], "transit": {"thru": [], "transfers": [{"modes": ["GroundWalk"], "points": []}]}})"),
        "invalid length 1, expected an array of length 2");
    // Mode names are case-sensitive. Only the first 30 characters are compared, so the list of
    // accepted variants that follows is not pinned here.
    EXPECT_EQ(
        message_of(
            R"({"footprint": [1, 1], "transit": {"thru": [{"modes": ["groundwalk"], "connectivity": [], "speed_mul": 1}], "transfers": []}})")
            .substr(0, 30),
        "unknown variant `groundwalk`, ");
    // 4294967296 is one past the largest u32, so each_tile_limit rejects it.
    EXPECT_EQ(
        message_of(
            R"({"footprint": [1, 1], "transit": {"thru": [{"modes": [], "connectivity": [], "speed_mul": 1, "each_tile_limit": 4294967296}], "transfers": []}})"),
        "invalid value: integer `4294967296`, expected u32");
}

TEST(BldgDefDecode, DeepNestingIsRefusedNotACrash) {
    // 200000 brackets inside an unknown member must end in the recursion-limit message rather than
    // exhausting the stack.
    std::string deep = "{\"footprint\": [1, 1], \"x\": " + std::string(200000, '[') +
                       std::string(200000, ']') + ", " + kLot + "}";
    EXPECT_EQ(message_of(deep), "recursion limit exceeded");
    // A known member opened 200 levels deep with no closing brackets must fail; the exact message
    // is not pinned.
    std::string deep_known = "{\"footprint\": [1, 1], \"terrain-chances\": " + std::string(200, '[') + "}";
    EXPECT_NE(message_of(deep_known), "ok");
}

} // namespace
} // namespace quarvane
