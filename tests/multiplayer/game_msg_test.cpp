/*
 * Tests the JSON wire form of whole game messages in both directions, GameMsgToServer and
 * GameMsgToClient. It pins the exact text for the keep-alive pulse, chat, player-joined messages
 * and traffic float fields, and lists inputs each reader must refuse with a given error text. It
 * also checks that decode_game_msg_to_client and decode_game_msg_to_server print one escaped,
 * length-capped line to standard output on each refusal. A client message that cannot be written
 * becomes a constant fallback text.
 */
#include "core/multiplayer/game_msg.h"

#include "tests/multiplayer/wire_cases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quarvane::multiplayer {
namespace {

using testing::encoded;
using testing::expect_reads_as;
using testing::expect_refusals;
using ::testing::HasSubstr;

// A hyphenated UUID reused by the player-joined cases; PlayerJoinedWithoutIconAndIdForms reads the
// same identifier in other spellings.
const char* kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// The pulse is a unit variant written as a bare string, and the text is identical in both
// directions.
TEST(GameMsg, KeepAlivePulseInBothDirections) {
    const std::string pulse = encode_game_msg_to_client(GameMsgToClient::KeepAlivePulse{});
    EXPECT_EQ(pulse, "\"KeepAlivePulse\"");
    // 16 is the 14 letters of KeepAlivePulse plus its two quotes.
    EXPECT_EQ(pulse.size(), 16u);
    EXPECT_EQ(encode_game_msg_to_server(GameMsgToServer::KeepAlivePulse{}), pulse);

    // Both readers also accept the map form with a null value, and whitespace around and inside
    // the value.
    for (const char* text : {"\"KeepAlivePulse\"", "{\"KeepAlivePulse\":null}", "  \"KeepAlivePulse\" \n\r\t",
                             "{ \"KeepAlivePulse\" : null }"}) {
        auto to_client = json::decode<GameMsgToClient>(text);
        ASSERT_TRUE(to_client.has_value()) << text << ": " << to_client.error().text();
        EXPECT_TRUE(std::holds_alternative<GameMsgToClient::KeepAlivePulse>(to_client->value));
        auto to_server = json::decode<GameMsgToServer>(text);
        ASSERT_TRUE(to_server.has_value()) << text << ": " << to_server.error().text();
        EXPECT_EQ(*to_server, GameMsgToServer(GameMsgToServer::KeepAlivePulse{}));
    }
    // Both readers must refuse these. A map body is not a unit, and anything after the value, even
    // another string, is trailing: column 17 is the first byte after the 16-byte pulse, and column
    // 18 is reached past the space.
    const std::initializer_list<testing::Refusal> refused = {
        {R"({"KeepAlivePulse":{}})", "invalid type: map, expected unit"},
        {R"("KeepAlivePulse"x)", "trailing characters at line 1 column 17"},
        {R"("KeepAlivePulse" "")", "trailing characters at line 1 column 18"},
    };
    expect_refusals<GameMsgToClient>(refused);
    expect_refusals<GameMsgToServer>(refused);
}

// Chat has the same text in both directions, so one string decodes as each message type and
// encodes back unchanged from each.
TEST(GameMsg, ChatReadsInBothDirections) {
    const std::string text = R"({"Meta":{"ChatMsg":"hello"}})";
    auto to_server = json::decode<GameMsgToServer>(text);
    ASSERT_TRUE(to_server.has_value());
    EXPECT_EQ(*to_server, GameMsgToServer(GameMsgToServer::Meta{MetaToServer::ChatMsg{"hello"}}));
    auto to_client = json::decode<GameMsgToClient>(text);
    ASSERT_TRUE(to_client.has_value());
    const auto* meta = std::get_if<GameMsgToClient::Meta>(&to_client->value);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->msg, MetaToClient(MetaToClient::ChatMsg{"hello"}));
    EXPECT_EQ(encode_game_msg_to_server(*to_server), text);
    EXPECT_EQ(encode_game_msg_to_client(*to_client), text);
}

// Refusals for the server-bound reader include two top-level keys, unknown or lower-case variant
// names, and a non-string chat. They also include a time scale that is outside u8 or written as a
// float, text that is not JSON, and a raw tab inside a string. A high-surrogate escape with no low
// half following it and an unknown escape are refused too.
TEST(GameMsg, ServerRefusals) {
    expect_refusals<GameMsgToServer>({
        {R"("Meta")", "invalid type: unit variant, expected newtype variant"},
        {R"("Control")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Meta":{"ChatMsg":"a"},"Control":{"SetTimeScale":1}})", "expected value at line 1 column 23"},
        {R"({"Meta":{"Chat":"a"}})", "unknown variant `Chat`, expected `ChatMsg`"},
        {R"({"Meta":{"ChatMsg":["a"]}})", "invalid type: sequence, expected a string"},
        {R"({"Meta":{"ChatMsg":[]}})", "invalid type: sequence, expected a string"},
        {R"({"meta":{"ChatMsg":"a"}})",
         "unknown variant `meta`, expected one of `KeepAlivePulse`, `Control`, `Meta`"},
        {R"({"Control":{"SetTimeScale":256}})", "invalid value: integer `256`, expected u8"},
        {R"({"Control":{"SetTimeScale":-1}})", "invalid value: integer `-1`, expected u8"},
        {R"({"Control":{"SetTimeScale":1.0}})", "invalid type: floating point `1.0`, expected u8"},
        {"CANNOT SERIALIZE", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"Meta\":{\"ChatMsg\":\"a\tb\"}}", "control character"},
        {"{\"Meta\":{\"ChatMsg\":\"\\ud800\"}}", "unexpected end of hex escape"},
        {"{\"Meta\":{\"ChatMsg\":\"\\x\"}}", "invalid escape"},
    });
}

TEST(GameMsg, ClientRefusals) {
    // Builds an InitialFront whose player_placed_buildings entry is nested 130 arrays deep; the
    // case expects this depth to trip the reader's recursion limit.
    std::string deep_entry = R"({"InitialFront":{"zones":[],"player_placed_buildings":[)";
    deep_entry += std::string(130, '[') + std::string(130, ']');
    deep_entry += R"(],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0,"seed":[]}})";
    // Refusals for the client-bound reader include a UUID one digit short, duplicate or missing
    // user fields and a one-element PlayerJoined tuple. They also include a building entry that
    // fits no SaveBuildingEntry form, and a map where the unit RecheckFromsFlush is expected.
    expect_refusals<GameMsgToClient>({
        {R"("InitialFront")", "invalid type: unit variant, expected newtype variant"},
        {R"("Meta")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Meta":{"ChatMsg":"a"},"Meta":{"ChatMsg":"b"}})", "expected value at line 1 column 23"},
        {R"({"Meta":{"ChatMsg":{"a":1}}})", "invalid type: map, expected a string"},
        {R"({"Meta":{"PlayerLeft":"67e55044-10b1-426f-9247-bb680e5fe0c"}})", "UUID parsing failed: "},
        {R"({"Meta":{"PlayerJoined":[")" + std::string(kId) +
             R"(",{"name_on_platform":"a","name_on_platform":"b","platform":"Steam"}]}})",
         "duplicate field `name_on_platform`"},
        {R"({"Meta":{"PlayerJoined":[")" + std::string(kId) + R"(",{"platform":"Steam"}]}})",
         "missing field `name_on_platform`"},
        {R"({"Meta":{"PlayerJoined":[")" + std::string(kId) + R"("]}})",
         "invalid length 1, expected tuple variant MetaToClient::PlayerJoined with 2 elements"},
        {R"({"Bogus":1})", "unknown variant `Bogus`, expected one of `KeepAlivePulse`, `Meta`, `SimUpdate`, "
                           "`InfoUpdate`, `Replication`, `InitialFront`"},
        {deep_entry, "recursion limit exceeded"},
        {R"({"InitialFront":{"zones":[],"player_placed_buildings":[[1,2,3,4]],"sim_placed_buildings":[],)"
         R"("conduits":{},"treasury_balance":0,"seed":[]}})",
         "data did not match any variant of untagged enum SaveBuildingEntry"},
        {R"({"InfoUpdate":{"RecheckFromsFlush":{}}})", "invalid type: map, expected unit"},
        {"CANNOT SERIALIZE", "expected value"},
        {"", "EOF while parsing a value"},
    });
}

// The writer includes icon_url as null when there is no icon. The reader accepts the user info in
// any key order, without icon_url, with unknown keys, or as a three-element array. It also accepts
// the identifier in upper case, without hyphens, in braces, or with a urn:uuid prefix.
TEST(GameMsg, PlayerJoinedWithoutIconAndIdForms) {
    const front_state::UserDisplayInfo info{"N\"ame", front_state::UserPlatform::Steam, std::nullopt};
    const GameMsgToClient msg =
        GameMsgToClient::Meta{MetaToClient::PlayerJoined{Uuid::parse(kId).value(), info}};
    const std::string text = std::string(R"({"Meta":{"PlayerJoined":[")") + kId +
                             R"(",{"name_on_platform":"N\"ame","platform":"Steam","icon_url":null}]}})";
    EXPECT_EQ(encode_game_msg_to_client(msg), text);
    const std::string with = std::string(R"({"Meta":{"PlayerJoined":[")");
    expect_reads_as<GameMsgToClient>(
        text, {with + kId + R"(",{"icon_url":null,"platform":"Steam","name_on_platform":"N\"ame"}]}})",
               with + kId + R"(",{"name_on_platform":"N\"ame","platform":"Steam"}]}})",
               with + kId + R"(",{"name_on_platform":"N\"ame","x":[{}],"platform":"Steam"}]}})",
               with + "67E55044-10B1-426F-9247-BB680E5FE0C8" + R"(",["N\"ame","Steam",null]]}})",
               with + "67e5504410b1426f9247bb680e5fe0c8" + R"(",["N\"ame","Steam",null]]}})",
               with + "{67e55044-10b1-426f-9247-bb680e5fe0c8}" + R"(",["N\"ame","Steam",null]]}})",
               with + "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8" + R"(",["N\"ame","Steam",null]]}})"});
}

TEST(GameMsg, ChatTextEscapes) {
    const std::string line = "q\"b\\t\tc\x01 \xc3\xa9/\x7f";
    EXPECT_EQ(encode_game_msg_to_server(GameMsgToServer::Meta{MetaToServer::ChatMsg{line}}),
              "{\"Meta\":{\"ChatMsg\":\"q\\\"b\\\\t\\tc\\u0001 \xc3\xa9/\x7f\"}}");
    auto back =
        json::decode<GameMsgToServer>("{\"Meta\":{\"ChatMsg\":\"q\\\"b\\\\t\\tc\\u0001 \\u00e9\\/\x7f\"}}");
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, GameMsgToServer(GameMsgToServer::Meta{MetaToServer::ChatMsg{line}}));
}

// Each value is carried in the road_usage_percent field of a queried traffic update. Whole values
// keep a trailing .0, very large and very small values switch to exponent form, and infinity is
// written as null, which the reader then refuses.
TEST(GameMsg, FloatsAreWrittenShortest) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{50.0f, "50.0"},         {12.5f, "12.5"},
                          {1e20f, "1e+20"},        {1e-7f, "1e-7"},
                          {-0.0f, "-0.0"},         {0.0f, "0.0"},
                          {0.000001f, "0.000001"}, {std::numeric_limits<float>::infinity(), "null"}};
    for (const Case& c : cases) {
        sim::TrafficInfo info;
        info.road_usage_percent = c.value;
        const GameMsgToClient msg =
            GameMsgToClient::SimUpdate{SimUpdateMsg::QueriedTrafficInfo{{1, 2}, info}};
        const std::string text = encode_game_msg_to_client(msg);
        // Matching the key and the comma after it pins down this field's text without depending on
        // the rest of the encoded message.
        EXPECT_THAT(text, HasSubstr(std::string("{\"road_usage_percent\":") + c.text + ",")) << c.text;
        auto back = json::decode<GameMsgToClient>(text);
        if (!std::isfinite(c.value)) {
            // A float written null is refused by the reader: the whole message.
            EXPECT_FALSE(back.has_value()) << text;
            continue;
        }
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error().text();
        const auto& update = std::get<GameMsgToClient::SimUpdate>(back->value);
        const float read =
            std::get<SimUpdateMsg::QueriedTrafficInfo>(update.msg.value).info.road_usage_percent;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately to show
        // that negative zero survives.
        EXPECT_EQ(std::signbit(read), std::signbit(c.value));
        EXPECT_EQ(read, c.value);
    }
}

// The refused text is shown escaped and cut: a peer's line break cannot forge a line, nor its size
// fill the output.
TEST(GameMsg, RefusalIsOneLineOnStandardOutput) {
    const std::string text = "{\"Meta\":{\"ChatMsg\":1}}";
    // The content appears in the log as a JSON string literal, so its inner quotes are escaped.
    const std::string quoted = "\"{\\\"Meta\\\":{\\\"ChatMsg\\\":1}}\"";
    ::testing::internal::CaptureStdout();
    // Five refusals give five lines. The line break in the fourth content is written as \n, and
    // the 100000-byte content is cut to its first 200 bytes, followed by an ellipsis and the full
    // size.
    EXPECT_FALSE(decode_game_msg_to_client(text).has_value());
    EXPECT_FALSE(decode_game_msg_to_server(text).has_value());
    EXPECT_FALSE(decode_game_msg_to_server("").has_value());
    EXPECT_FALSE(decode_game_msg_to_client("x\nRemoved client. Client count: 0").has_value());
    EXPECT_FALSE(decode_game_msg_to_client(std::string(100'000, '[')).has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        out,
        "Can't deserialize JSON. Content: " + quoted +
            ", Error: invalid type: integer `1`, expected a string at line 1 column 20\n"
            "Can't deserialize JSON. Content: " +
            quoted +
            ", Error: invalid type: integer `1`, expected a string at line 1 column 20\n"
            "Can't deserialize JSON. Content: \"\", Error: EOF while parsing a value at line 1 column 0\n"
            "Can't deserialize JSON. Content: \"x\\nRemoved client. Client count: 0\", Error: expected value "
            "at line 1 column 1\n"
            "Can't deserialize JSON. Content: \"" +
            std::string(200, '[') + "\"… (100000 bytes), Error: expected value at line 1 column 1\n");
}

TEST(GameMsg, NullWorldFallsBackToTheFixedText) {
    // A default InitialFront with no world cannot be written, and the encoder returns the constant
    // text CANNOT SERIALIZE instead; the refusal tests show that neither reader accepts that text.
    EXPECT_EQ(encode_game_msg_to_client(GameMsgToClient::InitialFront{}), "CANNOT SERIALIZE");
}

} // namespace
} // namespace quarvane::multiplayer
