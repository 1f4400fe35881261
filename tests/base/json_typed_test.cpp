// The typed layer: records (object and array forms, defaults, flattening), enumerations, variants,
// containers, from text and from buffered values, with the exact messages and positions.
#include "json_test_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quarvane::testing {
namespace {

template <class T>
std::string decode_error(std::string_view text) {
    auto v = json::decode<T>(text);
    if (v) return "ok";
    return v.error().text();
}

// Parses into a buffered value first, then decodes that value. Parse faults get the 8-character
// prefix "syntax: " so callers can tell them apart from decode faults. The cases show that decode
// faults from the buffered value carry no position.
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

TEST(JsonMessages, EnvelopesAndVariants) {
    EXPECT_EQ(json::encode_message(GameMsgToServer{KeepAlivePulse{}}), R"("KeepAlivePulse")");
    EXPECT_EQ(json::encode_message(GameMsgToClient{KeepAlivePulse{}}), R"("KeepAlivePulse")");
    // Whitespace around the whole message is allowed, and a unit variant may be written as
    // {"Tag":null}. A tag object with two keys is refused. Payload-carrying variants refuse the
    // bare-string form. Empty input reports column 0, and anything after a complete value is
    // "trailing characters".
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
    // Streaming the input text after a failure shows which case broke.
    for (const auto& c : to_server)
        EXPECT_EQ(decode_error<GameMsgToServer>(c.text), c.error) << c.text;

    // A client chat goes through the MetaC wrapper and then the ChatMsg alternative of
    // MetaToClient.
    auto chat = json::decode<GameMsgToClient>(R"({"Meta":{"ChatMsg":"hi"}})");
    ASSERT_TRUE(chat);
    EXPECT_EQ(std::get<ChatMsg>(std::get<MetaC>(*chat).msg).text, "hi");
}

TEST(JsonMessages, PlayerJoinedAndUuids) {
    const std::string id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    const std::string wire = R"({"Meta":{"PlayerJoined":[")" + id +
                             R"(",{"name_on_platform":"Ann","platform":"Steam","icon_url":null}]}})";
    // Re-encoding must reproduce the wire text byte for byte, which pins the field order and the
    // null written for the empty icon_url.
    auto msg = json::decode<GameMsgToClient>(wire);
    ASSERT_TRUE(msg) << msg.error().text();
    EXPECT_EQ(json::encode_message(*msg), wire);
    const auto& joined = std::get<PlayerJoined>(std::get<MetaC>(*msg).msg);
    EXPECT_EQ(joined.id.to_string(), id);

    const auto joined_with = [&](const std::string& uuid, const std::string& info) {
        return R"({"Meta":{"PlayerJoined":[")" + uuid + R"(",)" + info + "]}}";
    };
    const std::string info = R"({"name_on_platform":"Ann","platform":"Steam","icon_url":null})";
    // Unknown keys such as "x" are skipped, but repeated or missing known fields are refused.
    // Upper-case, hyphen-less, braced and urn:uuid: prefixed UUIDs are all accepted. Dropping the
    // last character leaves group 4 with 11 hex digits instead of 12, and a non-hex character
    // reports its offset (36) inside the string. A PlayerJoined array with only the id fails on
    // length.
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

// The buffered path reports no positions. A TilePos reads from a two-element array or from an
// object in any key order, and unknown keys such as "z" are skipped even when nested. An array
// that is too short names the struct, while one that is too long reports the sequence length
// instead.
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
}

TEST(JsonSaves, StreamedRecordKeysInAnyOrderOrSpellingReadAsBuffered) {
    // Keys in declaration order are matched as plain bytes; any other order, spelling or repeat
    // must read as the lookup reads it: the same value, or the same fault (the streamed one also
    // tells where).
    struct Keys {
        std::string text;
        std::optional<TilePos> value;
    };
    const Keys cases[] = {
        {R"({"x":3,"y":-4})", TilePos{3, -4}},
        {R"( { "x" : 3 , "y" : -4 } )", TilePos{3, -4}},
        {R"({"y":-4,"x":3})", TilePos{3, -4}},
        {R"({"\u0078":3,"y":-4})", TilePos{3, -4}},
        {R"({"xx":7,"x":3,"xy":8,"y":-4,"":1})", TilePos{3, -4}},
        {R"({"x":3,"y":-4,"y":5})", std::nullopt},
        {R"({"y":-4,"x":3,"y":5})", std::nullopt},
        {R"({"x":1,"x":2,"y":0})", std::nullopt},
        {R"({"x":3,"\u0079":1,"y":2})", std::nullopt},
        {R"({"x":3})", std::nullopt},
        {R"({"x":3,"y)", std::nullopt},
        {R"({"x":3,"y")", std::nullopt},
        {R"({"x":3,"Y":4})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto streamed = json::decode<TilePos>(c.text);
        // The streamed error text is printed only when the streamed path failed, so the assertion
        // message is empty when it wrongly succeeded.
        ASSERT_EQ(streamed.has_value(), c.value.has_value()) << (streamed ? "" : streamed.error().text());
        if (streamed) {
            EXPECT_EQ(*streamed, *c.value);
            EXPECT_EQ(value_error<TilePos>(c.text), "ok");
        } else {
            const std::string buffered = value_error<TilePos>(c.text);
            const std::string text = streamed.error().text();
            // When the buffered parse itself fails, both paths met the same syntax fault, so the
            // texts must match exactly once the 8-character "syntax: " prefix is removed.
            if (buffered.starts_with("syntax: ")) {
                EXPECT_EQ(text, buffered.substr(8));
            } else {
                EXPECT_TRUE(text.starts_with(buffered + " at line 1 column ")) << text << " / " << buffered;
            }
        }
    }
}

// Integers read in place (short ones in range) and the full way must agree: the same value, or the
// same fault as the buffered reading (the streamed one also tells where).
template <class I>
void expect_integers_read_as_buffered() {
    // The texts sit at each width's edges: 255/256, -128/-129, 2^31-1/2^31, 2^63-1/2^63 and
    // 2^64-1/2^64. 999999999999999999 and 1000000000000000000 straddle the 18-to-19 digit length.
    // The rest are malformed forms: leading zeros, "-0", fractions, exponents, a lone or spaced
    // minus, stray spaces or characters, and an array.
    const char* const texts[] = {"0",
                                 "7",
                                 "-7",
                                 "255",
                                 "256",
                                 "-1",
                                 "-128",
                                 "-129",
                                 "2147483647",
                                 "2147483648",
                                 "-2147483648",
                                 "-2147483649",
                                 "999999999999999999",
                                 "-999999999999999999",
                                 "1000000000000000000",
                                 "9223372036854775807",
                                 "9223372036854775808",
                                 "-9223372036854775808",
                                 "18446744073709551615",
                                 "18446744073709551616",
                                 "-0",
                                 "01",
                                 "-01",
                                 "00",
                                 "1.0",
                                 "1e2",
                                 "1E2",
                                 "-",
                                 "- 1",
                                 "12 ",
                                 " 12",
                                 "12x",
                                 "[12]"};
    for (const char* text : texts) {
        // Codec<I>::name goes into the trace so a failure shows which width was being read.
        SCOPED_TRACE(::testing::Message() << text << " as " << json::Codec<I>::name);
        const auto streamed = json::decode<I>(text);
        const std::string buffered = value_error<I>(text);
        if (streamed) {
            EXPECT_EQ(buffered, "ok");
            // Dereferencing the parse result unchecked is valid here only because buffered was
            // "ok", which means the parse succeeded.
            EXPECT_EQ(json::decode_value<I>(*json::parse(text)).value(), *streamed);
        } else if (buffered.starts_with("syntax: ")) {
            EXPECT_EQ(streamed.error().text(), buffered.substr(8));
        } else {
            EXPECT_TRUE(streamed.error().text().starts_with(buffered + " at line 1 column "))
                << streamed.error().text() << " / " << buffered;
        }
    }
}

TEST(JsonScalars, IntegersReadInPlaceAgreeWithTheFullReading) {
    // The same texts are run through every width, so each boundary value is in range for some
    // widths and out of range for others.
    expect_integers_read_as_buffered<std::uint8_t>();
    expect_integers_read_as_buffered<std::int32_t>();
    expect_integers_read_as_buffered<std::uint32_t>();
    expect_integers_read_as_buffered<std::int64_t>();
    expect_integers_read_as_buffered<std::uint64_t>();
}

// "{:?}" and json::debug give a Rust-style debug text built from the declarations. Records print
// as "Name { field: value }", newtype and tuple variants as "Name(...)", and optionals as
// Some/None. Sets print in sorted order, and floats keep a ".0".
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
    EXPECT_EQ(fmt::format("{}", json::debug(Floats{50.0f, 0.1})), "Floats { f32: 50.0, f64: 0.1 }");
    EXPECT_EQ(fmt::format("{}", json::debug(std::map<UtilId, int>{{UtilId::Power, 2}})), "{Power: 2}");
}

} // namespace
} // namespace quarvane::testing
