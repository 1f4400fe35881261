/*
 * Tests the JSON form of the versioned hello a client sends when joining a game. write_hello_json
 * output is compact and writes every key, while read_hello_json accepts several equivalent forms
 * and refuses others with specific messages. Two helpers build a V1 hello carrying either a JWT or
 * an unauthenticated name, plus an optional join password.
 */
#include "core/multiplayer/game_hello.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quarvane::multiplayer {
namespace {

// The password stays absent unless one is given. An empty string is a real password, distinct from
// none, as the accepted forms show.
VersionedGameHello jwt_hello(std::string token, std::optional<std::string> password = std::nullopt) {
    GameHelloV1 h{JwtOrUnauth::Jwt{json::SecretText{std::move(token)}}, std::nullopt};
    if (password) h.password_to_join = json::SecretText{*password};
    return VersionedGameHello::V1{std::move(h)};
}

VersionedGameHello unauth_hello(std::string name, std::optional<std::string> password = std::nullopt) {
    GameHelloV1 h{JwtOrUnauth::Unauthenticated{std::move(name)}, std::nullopt};
    if (password) h.password_to_join = json::SecretText{*password};
    return VersionedGameHello::V1{std::move(h)};
}

// An absent password is still written, as null, and an empty password is written as an empty
// string rather than being dropped.
TEST(GameHello, WrittenCompactWithEveryKey) {
    EXPECT_EQ(write_hello_json(jwt_hello("a.b.c")),
              R"({"V1":{"authentication":{"Jwt":"a.b.c"},"password_to_join":null}})");
    EXPECT_EQ(
        write_hello_json(unauth_hello("Ann", "")),
        R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":"Ann"}},"password_to_join":""}})");
}

TEST(GameHello, SpecialCharactersInANameArriveUnchanged) {
    const std::string name = "q\"b\\t\t\xc3\xa9/\x01";
    const std::string text = write_hello_json(unauth_hello(name, "pw"));
    EXPECT_EQ(text,
              "{\"V1\":{\"authentication\":{\"Unauthenticated\":{\"supplied_name\":\"q\\\"b\\\\t\\t\xc3\xa9/"
              "\\u0001\"}},\"password_to_join\":\"pw\"}}");
    auto back = read_hello_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, unauth_hello(name, "pw"));
}

TEST(GameHello, AcceptedForms) {
    // Far deeper than the nesting limit, which a skipped value does not count against.
    const std::string deep_skip = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string text;
        VersionedGameHello hello;
    };
    // Missing and null passwords both read as none, while an empty string reads as an empty
    // password. Keys may come in any order, and unknown keys with nested values are skipped. The
    // V1 body may be a two-element array in field order, and the unauthenticated name may be a
    // one-element array.
    const Case cases[] = {
        {R"({"V1":{"authentication":{"Jwt":"t"}}})", jwt_hello("t")},
        {R"({"V1":{"authentication":{"Jwt":"t"},"password_to_join":null}})", jwt_hello("t")},
        {R"({"V1":{"authentication":{"Jwt":"t"},"password_to_join":""}})", jwt_hello("t", "")},
        {R"({"V1":{"password_to_join":"pw","authentication":{"Jwt":"t"}}})", jwt_hello("t", "pw")},
        {" \t\r\n{ \"V1\" : { \"extra\" : [1,{\"a\":null}], \"authentication\" : {\"Jwt\":\"t\"} } } \n",
         jwt_hello("t")},
        {R"({"V1":[{"Jwt":"t"},"pw"]})", jwt_hello("t", "pw")},
        {R"({"V1":{"authentication":{"Unauthenticated":["Bo"]},"password_to_join":null}})",
         unauth_hello("Bo")},
        {R"({"V1":{"authentication":{"Unauthenticated":{"x":1,"supplied_name":"Bo"}}}})", unauth_hello("Bo")},
        {R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":""}}}})", unauth_hello("")},
        // A skipped value is passed over without the nesting limit.
        {R"({"V1":{"skipped":)" + deep_skip + R"(,"authentication":{"Jwt":"t"}}})", jwt_hello("t")},
    };
    // Whole hellos are compared, which catches a password read as empty when it should be absent,
    // or the reverse.
    for (const Case& c : cases) {
        auto got = read_hello_json(c.text);
        ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().text();
        EXPECT_EQ(*got, c.hello) << c.text;
    }
}

// Each refused text must give an error whose message contains the given fragment, and several
// fragments include the position where the reader stopped. A second top-level variant key or a
// second authentication kind is refused. Too-short arrays give a length error and too-long ones
// trailing characters, and V1 is the only version known.
TEST(GameHello, RefusedForms) {
    // A valid V1 body, wrapped by several cases in a malformed envelope, so that the envelope is
    // the only thing wrong.
    const std::string ok = R"({"authentication":{"Jwt":"t"}})";
    std::string deep = R"({"V1":{"authentication":{"Jwt":)";
    for (int i = 0; i < 130; ++i)
        deep += '[';
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"V2":)" + ok + "}", "unknown variant `V2`, expected `V1` at line 1 column 5"},
        {R"("V1")", "invalid type: unit variant, expected newtype variant"},
        {R"({})", "expected value at line 1 column 2"},
        {R"({"V1":)" + ok + R"(,"V1":)" + ok + "}", "expected value at line 1 column 36"},
        {R"({"V1":)" + ok + "} x", "trailing characters at line 1 column 39"},
        {R"({"V1":{"authentication":{"Jwt":"t","Unauthenticated":{"supplied_name":"n"}}}})",
         "expected value at line 1 column 34"},
        {R"({"V1":{"authentication":{"Unauthenticated":{}}}})", "missing field `supplied_name`"},
        {R"({"V1":{"authentication":{"Unauthenticated":["a","b"]}}})", "trailing characters"},
        {R"({"V1":{"authentication":{"Unauthenticated":[]}}})", "invalid length 0"},
        {R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":"a","supplied_name":"b"}}}})",
         "duplicate field `supplied_name`"},
        {R"({"V1":{"authentication":"Jwt"}})", "invalid type: unit variant, expected newtype variant"},
        {R"({"V1":{"authentication":{"Jwt":null}}})", "invalid type: null, expected a string"},
        {R"({"V1":{"authentication":{"Jwt":5}}})", "invalid type: integer `5`, expected a string"},
        {R"({"V1":{"password_to_join":null}})", "missing field `authentication`"},
        {R"({"V1":{"authentication":{"Jwt":"t"},"password_to_join":7}})", "invalid type: integer `7`"},
        {R"({"V1":{"authentication":{"Jwt":"t"},"authentication":{"Jwt":"t"}}})",
         "duplicate field `authentication`"},
        {R"({"V1":[{"Jwt":"t"}]})", "invalid length 1"},
        {R"({"V1":[{"Jwt":"t"},null,3]})", "trailing characters"},
        {R"({"V1":{"extra":[1,}, "authentication":{"Jwt":"t"}}})", "expected value"},
        {"", "EOF while parsing a value"},
    };
    // ASSERT_FALSE ends the case before error() would be read from a successful result.
    for (const Case& c : cases) {
        auto got = read_hello_json(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_NE(got.error().text().find(c.error), std::string::npos)
            << c.text << "\n  got: " << got.error().text() << "\n  want: " << c.error;
    }
}

} // namespace
} // namespace quarvane::multiplayer
