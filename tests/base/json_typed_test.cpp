// The typed layer: records (object and array forms, defaults, flattening), enumerations, variants,
// containers, from text and from buffered values, with the exact messages and positions.
#include "json_test_types.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvane::testing {
namespace {

template <class T>
std::string decode_error(std::string_view text) {
    auto v = json::decode<T>(text);
    if (v) return "ok";
    return v.error().text();
}

template <class T>
std::string value_error(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return "syntax: " + parsed.error().text();
    auto v = json::decode_value<T>(*parsed);
    if (v) return "ok";
    return v.error().text();
}

struct Case {
    std::string text;
    std::string error;
};

const std::string kTransit = R"("transit":{"thru":[],"transfers":[]})";

TEST(JsonBldgDef, SmallDefinitionTakesDefaults) {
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
    for (const auto& c : cases)
        EXPECT_EQ(decode_error<BldgDef>(c.text), c.error) << "text: " << c.text;
}

TEST(JsonBldgDef, ValuesOfMembers) {
    const std::string T = kTransit;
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
    EXPECT_EQ(std::get<RoadTransit>(d->tool_menu).place, 2u);
    EXPECT_EQ(d->utils.util_consume.at(UtilId::Power), 5u);
    EXPECT_EQ(d->utils.util_consume.begin()->first, UtilId::Water);
    EXPECT_EQ(d->puzzle_biases.t, 4);
    EXPECT_EQ(d->puzzle_biases.straight, 0);
    EXPECT_EQ(d->requirements.min_education, 3);
    EXPECT_FALSE(d->requirements.max_pollution);
    EXPECT_EQ(d->markets.demands.at("jobs").cap, 5u);
    EXPECT_EQ(d->pollution->strength, 10u);
    EXPECT_EQ(d->terrain_chances.begin()->first, "a");

    auto none = json::decode<BldgDef>(R"({"footprint":[1,1],"tool-menu":{"None":null},)" + T + "}");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->tool_menu.index(), 0u);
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
    EXPECT_EQ(decode_error<BldgDef>(R"({"footprint":[1,1],"x":)" + nested(127) + "," + kTransit + "}"),
              "recursion limit exceeded at line 1 column 150");
    // Skipped by a nested record: no limit.
    EXPECT_EQ(decode_error<PuzzleBiases>(R"({"x":)" + nested(5000) + "}"), "ok");
    EXPECT_EQ(decode_error<std::vector<std::vector<int>>>("[[]]"), "ok");
}

TEST(JsonMessages, EnvelopesAndVariants) {
    EXPECT_EQ(json::encode_message(GameMsgToServer{KeepAlivePulse{}}), R"("KeepAlivePulse")");
    EXPECT_EQ(json::encode_message(GameMsgToClient{KeepAlivePulse{}}), R"("KeepAlivePulse")");
    const Case to_server[] = {
        {R"("KeepAlivePulse")", "ok"},
        {" \"KeepAlivePulse\" \n\t", "ok"},
        {R"({"KeepAlivePulse":null})", "ok"},
        {R"({"KeepAlivePulse":{}})", "invalid type: map, expected unit at line 1 column 18"},
        {R"("KeepAlivePulse"x)", "trailing characters at line 1 column 17"},
        {R"("Meta")", "invalid type: unit variant, expected newtype variant"},
        {R"("Control")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Meta":{"ChatMsg":"hi"},"Control":{"SetTimeScale":1}})", "expected value at line 1 column 24"},
        {R"({"Meta":{"Chat":"x"}})", "unknown variant `Chat`, expected `ChatMsg` at line 1 column 15"},
        {R"({"Meta":{"ChatMsg":["x"]}})", "invalid type: sequence, expected a string at line 1 column 19"},
        {R"({"Control":{"SetTimeScale":256}})",
         "invalid value: integer `256`, expected u8 at line 1 column 30"},
        {R"({"Control":{"SetTimeScale":-1}})",
         "invalid value: integer `-1`, expected u8 at line 1 column 29"},
        {R"({"Control":{"SetTimeScale":1.0}})",
         "invalid type: floating point `1.0`, expected u8 at line 1 column 30"},
        {R"({"Control":{"SetTimeScale":3}})", "ok"},
        {R"({"Control":{"DeductCash":-5}})", "ok"},
        {R"({"Control":{"PlaceZone":{"zone":"commercial","tile":[1,2]}}})", "ok"},
        {R"({"Control":{"PlaceZone":[{"x":1,"y":2}]}})",
         "invalid length 1, expected struct variant PlaceZone with 2 elements at line 1 column 39"},
        {R"({"Control":"FreezeAbandons"})", "ok"},
        {"CANNOT SERIALIZE", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"Bogus":1})",
         "unknown variant `Bogus`, expected one of `KeepAlivePulse`, `Control`, `Meta` at line 1 column 8"},
    };
    for (const auto& c : to_server)
        EXPECT_EQ(decode_error<GameMsgToServer>(c.text), c.error) << c.text;

    auto chat = json::decode<GameMsgToClient>(R"({"Meta":{"ChatMsg":"hi"}})");
    ASSERT_TRUE(chat);
    EXPECT_EQ(std::get<ChatMsg>(std::get<MetaC>(*chat).msg).text, "hi");
}

TEST(JsonMessages, PlayerJoinedAndUuids) {
    const std::string id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    const std::string wire = R"({"Meta":{"PlayerJoined":[")" + id +
                             R"(",{"name_on_platform":"Ann","platform":"Steam","icon_url":null}]}})";
    auto msg = json::decode<GameMsgToClient>(wire);
    ASSERT_TRUE(msg) << msg.error().text();
    EXPECT_EQ(json::encode_message(*msg), wire);
    const auto& joined = std::get<PlayerJoined>(std::get<MetaC>(*msg).msg);
    EXPECT_EQ(joined.id.to_string(), id);

    const auto joined_with = [&](const std::string& uuid, const std::string& info) {
        return R"({"Meta":{"PlayerJoined":[")" + uuid + R"(",)" + info + "]}}";
    };
    const std::string info = R"({"name_on_platform":"Ann","platform":"Steam","icon_url":null})";
    const Case cases[] = {
        {joined_with(id, R"({"platform":"Steam","x":[1],"name_on_platform":"Ann"})"), "ok"},
        {joined_with(id, R"({"platform":"Steam","name_on_platform":"A","name_on_platform":"B"})"),
         "duplicate field `name_on_platform` at line 1 column 125"},
        {joined_with(id, R"({"platform":"Steam"})"), "missing field `name_on_platform` at line 1 column 84"},
        {joined_with("67E55044-10B1-426F-9247-BB680E5FE0C8", info), "ok"},
        {joined_with("67e5504410b1426f9247bb680e5fe0c8", info), "ok"},
        {joined_with("{" + id + "}", info), "ok"},
        {joined_with("urn:uuid:" + id, info), "ok"},
        {joined_with(id.substr(0, 35), info),
         "UUID parsing failed: invalid group length in group 4: expected 12, found 11 at line 1 column 62"},
        {joined_with("67e55044-10b1-426f-9247-bb680e5fe0cx", info),
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
         "[0-9a-fA-F-], found `x` at 36 at line 1 column 63"},
        {R"({"Meta":{"PlayerJoined":[")" + id + R"("]}})",
         "invalid length 1, expected tuple variant MetaToClient::PlayerJoined with 2 elements at line 1 "
         "column 64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error<GameMsgToClient>(c.text), c.error) << c.text;
}

TEST(JsonSaves, BufferedRecordRules) {
    const Case tiles[] = {
        {"[3,4]", "ok"},
        {R"({"y":4,"x":3,"z":[[]]})", "ok"},
        {"[3]", "invalid length 1, expected struct TilePos with 2 elements"},
        {"[3,4,5]", "invalid length 3, expected 2 elements in sequence"},
        {R"({"x":1.5,"y":0})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"x":1,"x":2,"y":0})", "duplicate field `x`"},
        {R"({"x":1})", "missing field `y`"},
        {"\"a\\nb\"", "invalid type: string \"a\\nb\", expected struct TilePos"},
        {"true", "invalid type: boolean `true`, expected struct TilePos"},
    };
    for (const auto& c : tiles)
        EXPECT_EQ(value_error<TilePos>(c.text), c.error) << c.text;

    const Case cameras[] = {
        {R"({"rotation":256,"center_x_real":0,"center_y_real":0})",
         "invalid value: integer `256`, expected u8"},
        {R"({"rotation":1,"center_x_real":null,"center_y_real":0})", "invalid type: null, expected f64"},
        {R"([1,2,3.5])", "ok"},
    };
    for (const auto& c : cameras)
        EXPECT_EQ(value_error<CameraInfo>(c.text), c.error) << c.text;

    const std::string tile = R"({"x":1,"y":2})";
    const Case fronts[] = {
        {R"({"zones":[],"player_placed_buildings":[],"conduits":{},"treasury_balance":-250,"seed":[]})",
         "ok"},
        {R"({"zones":[],"player_placed_buildings":[],"conduits":{},"treasury_balance":9223372036854775808,)"
         R"("seed":[]})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"zones":[],"player_placed_buildings":[],"conduits":{},"treasury_balance":0})",
         "missing field `seed`"},
        {R"({"zones":[],"player_placed_buildings":[],"conduits":[],"treasury_balance":0,"seed":[]})",
         "invalid type: sequence, expected a map"},
        {R"({"zones":[],"player_placed_buildings":[],"conduits":{"gas":[]},"treasury_balance":0,"seed":[]})",
         "unknown variant `gas`, expected one of `water`, `sewer`, `power`"},
        {R"({"zones":[],"player_placed_buildings":[],"conduits":{},"treasury_balance":0,"seed":[1,256]})",
         "invalid value: integer `256`, expected u8"},
        {R"({"zones":[5],"player_placed_buildings":[],"conduits":{},"treasury_balance":0,"seed":[]})",
         "invalid type: integer `5`, expected a tuple of size 2"},
        {R"({"zones":[[)" + tile +
             R"(]],"player_placed_buildings":[],"conduits":{},"treasury_balance":0,"seed":[]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"zones":[[)" + tile +
             R"(,"residential",1]],"player_placed_buildings":[],"conduits":{},)"
             R"("treasury_balance":0,"seed":[]})",
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"zones":[[)" + tile +
             R"(,{}]],"player_placed_buildings":[],"conduits":{},"treasury_balance":0,)"
             R"("seed":[]})",
         "invalid value: map, expected map with a single key"},
        {R"({"zones":[[)" + tile +
             R"(,3]],"player_placed_buildings":[],"conduits":{},"treasury_balance":0,)"
             R"("seed":[]})",
         "invalid type: integer `3`, expected string or map"},
        {R"({"zones":[[)" + tile +
             R"(,{"commercial":{}}]],"player_placed_buildings":[],"conduits":{},)"
             R"("treasury_balance":0,"seed":[]})",
         "ok"},
        {R"({"zones":[],"player_placed_buildings":[[)" + tile +
             R"(,256,"a"]],"conduits":{},"treasury_balance":0,)"
             R"("seed":[]})",
         "data did not match any variant of untagged enum SaveBuildingEntry"},
        {R"([[],[]])", "invalid length 2, expected struct FrontData with 7 elements"},
        {R"([[],[],{}])", "invalid length 4, expected struct FrontData with 7 elements"},
        {R"([[],[],{},[],0,[]])", "ok"},
        {R"([[],[],{},[],0,[],null,1])", "invalid length 8, expected 7 elements in sequence"},
    };
    for (const auto& c : fronts)
        EXPECT_EQ(value_error<FrontData>(c.text), c.error) << c.text;
}

TEST(JsonSaves, WorldReadsAndRoundTrips) {
    const std::string text =
        R"({"zones":[[{"x":1,"y":2},"residential"],[{"x":1,"y":2},"residential"]],)"
        R"("player_placed_buildings":[[{"x":1,"y":2},"a.bldg.json"],[[1,2],3,"b.bldg.json"]],)"
        R"("conduits":{"water":[{"x":0,"y":0},{"x":0,"y":0}],"power":[[5,6]],"water":[{"x":9,"y":9}]},)"
        R"("treasury_balance":100000,"seed":[12,250,3,0,77,9],"traffic":[[{"x":1,"y":1},4],[[1,1],7]]})";
    auto from_text = json::decode<FrontData>(text);
    auto from_value = json::decode_value<FrontData>(*json::parse(text));
    ASSERT_TRUE(from_text) << from_text.error().text();
    ASSERT_TRUE(from_value) << from_value.error().text();
    for (const FrontData* fd : {&*from_text, &*from_value}) {
        EXPECT_EQ(fd->zones.size(), 2u);
        ASSERT_EQ(fd->player_placed_buildings.size(), 2u);
        EXPECT_EQ(fd->player_placed_buildings[0].index(), 0u);
        const auto& wr = std::get<WithRotation>(fd->player_placed_buildings[1]);
        EXPECT_EQ(wr.tile, (TilePos{1, 2}));
        EXPECT_EQ(wr.rotation, 3);
        EXPECT_EQ(fd->conduits.at(UtilId::Water), (std::unordered_set<TilePos>{{9, 9}}));
        EXPECT_TRUE(fd->subway_tiles.empty());
        EXPECT_EQ(fd->seed, (std::vector<std::uint8_t>{12, 250, 3, 0, 77, 9}));
        EXPECT_EQ(fd->traffic->at(TilePos{1, 1}), 7u);
    }
    const std::string written = json::encode_message(*from_text);
    auto again = json::decode<FrontData>(written);
    ASSERT_TRUE(again) << written;
    EXPECT_EQ(json::encode_message(*again), written);
    EXPECT_NE(written.find(R"("seed":[12,250,3,0,77,9])"), std::string::npos);
    EXPECT_NE(written.find(R"(,[{"x":1,"y":2},3,"b.bldg.json"]])"), std::string::npos);
}

TEST(JsonSaves, UntaggedEntryNestedTooDeepIsRefused) {
    std::string deep;
    for (int i = 0; i < 130; ++i)
        deep += "[";
    for (int i = 0; i < 130; ++i)
        deep += "]";
    // The building list and the record already hold two levels; the entry's own arrays count too.
    const std::string text = R"({"zones":[],"player_placed_buildings":[)" + deep +
                             R"(],"conduits":{},"treasury_balance":0,"seed":[]})";
    const std::string err = decode_error<FrontData>(text);
    EXPECT_EQ(err.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << err;
}

TEST(JsonDebug, FormsFromTheDeclarations) {
    EXPECT_EQ(fmt::format("{:?}", TilePos{3, -4}), "TilePos { x: 3, y: -4 }");
    EXPECT_EQ(fmt::format("{}", ZoneType::Commercial), "Commercial");
    EXPECT_EQ(fmt::format("{:?}", TransitMode::UnderRail), "UnderRail");
    EXPECT_EQ(fmt::format("{}", json::debug(std::optional<std::string>("a\"b"))), R"(Some("a\"b"))");
    EXPECT_EQ(fmt::format("{}", json::debug(std::optional<int>())), "None");
    EXPECT_EQ(fmt::format("{}", json::debug(std::set<int>{2, 0, 1})), "{0, 1, 2}");
    EXPECT_EQ(fmt::format("{}", json::debug(std::vector<int>{1, 2})), "[1, 2]");
    EXPECT_EQ(fmt::format("{:?}", ControlEventMsg{FreezeAbandons{}}), "FreezeAbandons");
    EXPECT_EQ(fmt::format("{:?}", ControlEventMsg{SetTimeScale{3}}), "SetTimeScale(3)");
    EXPECT_EQ(fmt::format("{:?}", ControlEventMsg{PlaceZone{{1, 2}, ZoneType::Industrial}}),
              "PlaceZone { tile: TilePos { x: 1, y: 2 }, zone: Industrial }");
    EXPECT_EQ(fmt::format("{:?}", SaveBuildingEntry{NoRotation{{0, 1}, "a"}}),
              R"(NoRotation(TilePos { x: 0, y: 1 }, "a"))");
    EXPECT_EQ(fmt::format("{}", json::debug(Floats{50.0f, 0.1})), "Floats { f32: 50.0, f64: 0.1 }");
    EXPECT_EQ(fmt::format("{}", json::debug(std::map<UtilId, int>{{UtilId::Power, 2}})), "{Power: 2}");
}

} // namespace
} // namespace quarvane::testing
