/*
 * Checks the JSON codec for the meta messages sent to a player and for the user display record
 * they carry. Each table row pairs a value with its exact text, and the loop checks both
 * directions: encoding must give that text, and decoding it must give the value back. The display
 * record is also read from other accepted shapes and refused, with named errors, in malformed
 * ones. A player id is accepted in several spellings, and a truncated id is refused.
 */
#include "core/front_state/meta_to_client.h"

#include "core/base/json/codec.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvane::front_state {
namespace {

// Lowercase and hyphenated, because the expected texts splice this string in verbatim as the
// encoder's output.
const char* kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// Every call parses the same text, so all cases compare against one identical id.
Uuid id() {
    return Uuid::parse(kId).value();
}

TEST(MetaJson, WrittenForms) {
    struct Case {
        MetaToClient msg;
        std::string text;
    };
    // The externally tagged shape: the variant name is the only key. A variant with two fields
    // becomes an array, and the display record becomes an object whose fields appear in a fixed
    // order. A missing icon is written as null rather than left out.
    const Case cases[] = {
        {MetaToClient::PlayerJoined{id(), {"Ann", UserPlatform::Steam, std::nullopt}},
         std::string(R"({"PlayerJoined":[")") + kId +
             R"(",{"name_on_platform":"Ann","platform":"Steam","icon_url":null}]})"},
        {MetaToClient::PlayerJoined{id(), {"Bo", UserPlatform::Itch, "https://x/i.png"}},
         std::string(R"({"PlayerJoined":[")") + kId +
             R"(",{"name_on_platform":"Bo","platform":"Itch","icon_url":"https://x/i.png"}]})"},
        {MetaToClient::PlayerLeft{id()}, std::string(R"({"PlayerLeft":")") + kId + "\"}"},
        {MetaToClient::ChatMsg{"hi"}, R"({"ChatMsg":"hi"})"},
    };
    for (const Case& c : cases) {
        // The match is byte for byte, so field order and the absence of whitespace are part of
        // what is pinned here.
        EXPECT_EQ(json::encode_message(c.msg), c.text);
        auto back = json::decode<MetaToClient>(c.text);
        // ASSERT ends the test at the first unreadable text, so *back below is only dereferenced
        // after a successful decode.
        ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error().text();
        EXPECT_EQ(*back, c.msg);
    }
}

TEST(MetaJson, DisplayInfoReadForms) {
    const UserDisplayInfo steam{"Ann", UserPlatform::Steam, std::nullopt};
    struct Case {
        const char* text;
        std::optional<UserDisplayInfo> info; // nullopt: refused with `error`
        const char* error;
    };
    // Accepted rows show that fields may come in any order and that icon_url may be absent, in
    // which case it is read as nullopt. Unknown fields are skipped even when nested, and a
    // three-element array is read by position. Refused rows cover a repeated key, a missing
    // required field, a platform name in the wrong case, and an array one element short.
    const Case cases[] = {
        {R"({"platform":"Steam","icon_url":null,"name_on_platform":"Ann"})", steam, ""},
        {R"({"name_on_platform":"Ann","platform":"Steam"})", steam, ""},
        {R"({"name_on_platform":"Ann","extra":{"a":[1]},"platform":"Steam"})", steam, ""},
        {R"(["Ann","Steam",null])", steam, ""},
        {R"(["Ann","Unauthenticated","u"])", UserDisplayInfo{"Ann", UserPlatform::Unauthenticated, "u"}, ""},
        {R"({"name_on_platform":"Ann","name_on_platform":"Bo","platform":"Steam"})", std::nullopt,
         "duplicate field `name_on_platform`"},
        {R"({"platform":"Steam"})", std::nullopt, "missing field `name_on_platform`"},
        {R"({"name_on_platform":"Ann"})", std::nullopt, "missing field `platform`"},
        {R"({"name_on_platform":"Ann","platform":"steam"})", std::nullopt,
         "unknown variant `steam`, expected one of `Itch`, `Steam`, `Unauthenticated`"},
        {R"(["Ann","Steam"])", std::nullopt,
         "invalid length 2, expected struct UserDisplayInfo with 3 elements"},
    };
    for (const Case& c : cases) {
        auto got = json::decode<UserDisplayInfo>(c.text);
        if (c.info) {
            ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().text();
            EXPECT_EQ(*got, *c.info) << c.text;
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            // The expected error is matched as a substring, so surrounding context in the message
            // does not break the test.
            EXPECT_NE(got.error().text().find(c.error), std::string::npos)
                << c.text << ": " << got.error().text();
        }
    }
}

TEST(MetaJson, PlayerIdForms) {
    // The same id in uppercase, with no hyphens, in braces and with a urn:uuid prefix; every form
    // must decode equal to id().
    const std::string forms[] = {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
                                 "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                                 "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"};
    for (const std::string& f : forms) {
        auto got = json::decode<MetaToClient>(R"({"PlayerLeft":")" + f + "\"}");
        ASSERT_TRUE(got.has_value()) << f << ": " << got.error().text();
        EXPECT_EQ(*got, MetaToClient(MetaToClient::PlayerLeft{id()}));
    }
    // This id is one hex digit short; only the start of the parse error is checked.
    auto short_id = json::decode<MetaToClient>(R"({"PlayerLeft":"67e55044-10b1-426f-9247-bb680e5fe0c"})");
    ASSERT_FALSE(short_id.has_value());
    EXPECT_NE(short_id.error().text().find("UUID parsing failed: "), std::string::npos)
        << short_id.error().text();
}

} // namespace
} // namespace quarvane::front_state
