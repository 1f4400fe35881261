/*
 * Checks the game-server configuration's JSON reader, JSON writer and debug form against fixed
 * texts and against each other. config_text builds an object from the seven required keys, can
 * drop some of them and can append raw members. The table-driven read test sends each text to
 * read_game_server_config_json and expects either success or an error message that contains a
 * given fragment. full_config gives a record with every optional field set, used for the exact
 * encoded text and for the redaction check. A seeded random round trip ties
 * encode_game_server_config to the reader, and the last test pins autosave_period's clamping and
 * saturation.
 */
#include "core/server/game_server_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>

namespace quarvane::server {
namespace {

// Every key of a configuration but the ones named, with `extra` appended inside the object.
std::string config_text(std::initializer_list<std::string_view> without = {}, std::string_view extra = "") {
    // The required keys are in the same order as the writer's output. The "several missing" case
    // depends on this order, because the reader names the first missing key in that order
    // (autosave_name comes before admin_users here).
    const std::pair<std::string_view, std::string_view> keys[] = {
        {"content_path", "\"buildings\""},           {"autosave_name", "\"saves/city\""},
        {"autosave_interval", "{\"Minutes\":5}"},    {"autosave_when_nobody_is_connected", "true"},
        {"pause_when_nobody_is_connected", "false"}, {"admin_users", "[]"},
        {"allow_unauthenticated_users", "true"},
    };
    // text.size() > 1 tells whether any member follows the opening brace, so commas go only
    // between members. With every key excluded and no extra, the result is `{}`.
    std::string text = "{";
    for (const auto& [key, value] : keys) {
        if (std::find(without.begin(), without.end(), key) != without.end()) continue;
        if (text.size() > 1) text += ',';
        text += fmt::format("\"{}\":{}", key, value);
    }
    // extra is raw member text and is appended unchecked. Repeating a key here gives the duplicate
    // that the "a key twice" case needs.
    if (!extra.empty()) text += (text.size() > 1 ? "," : "") + std::string(extra);
    return text + "}";
}

// One reader input and what is expected of it. error is matched as a substring of the reader's
// message, so short fragments such as `invalid length 2` are enough.
struct ReadCase {
    std::string name;
    std::string text;
    std::string error; // empty: the text reads
};

TEST(GameServerConfig, ReadsOrRefusesWhole) {
    // The whole configuration as a 14-element positional array, one element per field in written
    // order, with null for each optional. Cutting the last six characters `,null]` and closing
    // again gives 13 elements; swapping the final `]` for `,null]` gives 15, which the reader
    // refuses as trailing characters rather than as a length.
    const std::string full_array =
        R"(["c",null,"a",null,{"Seconds":1},true,true,null,[],false,null,false,1,null])";
    // 128 opening brackets, then 128 closing ones. As the whole text it has the wrong type; as the
    // value of an unknown key it must be skipped at that depth without failing.
    const std::string nested = std::string(128, '[') + std::string(128, ']');
    // Unknown keys are ignored. port_number must be an integer from 0 to 65535, and 8.431e3 is
    // refused and shown as `8431.0`. The interval and each admin entry must be a single-key object
    // that names a variant. publishing may be null, an object, or a 3-element array.
    const ReadCase cases[] = {
        {"all required keys", config_text(), ""},
        {"content_path missing", config_text({"content_path"}), "missing field `content_path`"},
        {"autosave_name missing", config_text({"autosave_name"}), "missing field `autosave_name`"},
        {"autosave_interval missing", config_text({"autosave_interval"}),
         "missing field `autosave_interval`"},
        {"autosave flag missing", config_text({"autosave_when_nobody_is_connected"}),
         "missing field `autosave_when_nobody_is_connected`"},
        {"pause flag missing", config_text({"pause_when_nobody_is_connected"}),
         "missing field `pause_when_nobody_is_connected`"},
        {"admin_users missing", config_text({"admin_users"}), "missing field `admin_users`"},
        {"unauthenticated flag missing", config_text({"allow_unauthenticated_users"}),
         "missing field `allow_unauthenticated_users`"},
        {"several missing: the first in declaration order",
         config_text({"allow_unauthenticated_users", "admin_users", "autosave_name"}),
         "missing field `autosave_name`"},
        {"all missing", "{}", "missing field `content_path`"},
        {"a key twice", config_text({}, R"("content_path":"x")"), "duplicate field `content_path`"},
        {"an unknown key", config_text({}, R"("colour":{"deep":[1,2,{"x":null}]})"), ""},
        {"port 8431", config_text({}, R"("port_number":8431)"), ""},
        {"port 0", config_text({}, R"("port_number":0)"), ""},
        {"port 65536", config_text({}, R"("port_number":65536)"),
         "invalid value: integer `65536`, expected u16"},
        {"port 70000", config_text({}, R"("port_number":70000)"),
         "invalid value: integer `70000`, expected u16"},
        {"port -1", config_text({}, R"("port_number":-1)"), "invalid value: integer `-1`, expected u16"},
        {"port 8431.5", config_text({}, R"("port_number":8431.5)"), "invalid type: floating point `8431.5`"},
        {"port 8.431e3", config_text({}, R"("port_number":8.431e3)"),
         "invalid type: floating point `8431.0`"},
        {"interval as a bare name", config_text({"autosave_interval"}, R"("autosave_interval":"Minutes")"),
         "invalid type: unit variant, expected newtype variant"},
        {"interval of an unknown unit",
         config_text({"autosave_interval"}, R"("autosave_interval":{"Weeks":1})"),
         "unknown variant `Weeks`, expected one of `Seconds`, `Minutes`, `Hours`, `Days`"},
        {"publishing null", config_text({}, R"("publishing":null)"), ""},
        {"publishing without use_udp_relay",
         config_text({}, R"("publishing":{"server_name":"n","server_owner_jwt":"t"})"),
         "missing field `use_udp_relay`"},
        {"publishing as an array", config_text({}, R"("publishing":["n","t",true])"), ""},
        {"publishing as an array of 2", config_text({}, R"("publishing":["n","t"])"), "invalid length 2"},
        {"admin users of both kinds",
         config_text({"admin_users"}, R"("admin_users":[{"Steam":"7656"},{"Itch":9}])"), ""},
        {"admin user as a bare name", config_text({"admin_users"}, R"("admin_users":["Steam"])"),
         "invalid type: unit variant, expected newtype variant"},
        {"array of 14", full_array, ""},
        {"array of 13", full_array.substr(0, full_array.size() - 6) + "]", "invalid length 13"},
        {"array of 15", full_array.substr(0, full_array.size() - 1) + ",null]", "trailing characters"},
        {"128 open arrays as the text", nested, "invalid type: sequence"},
        {"128 open arrays in a skipped key", config_text({}, "\"deep\":" + nested), ""},
        {"trailing text", config_text() + " x", "trailing characters"},
    };
    for (const ReadCase& c : cases) {
        // All cases share one test, so each failure is labelled with its case name.
        SCOPED_TRACE(c.name);
        const auto config = read_game_server_config_json(c.text);
        if (c.error.empty()) {
            // The streamed message is evaluated only when the expectation fails, so error() is
            // read only when there is no value.
            EXPECT_TRUE(config.has_value()) << config.error().text();
        } else {
            // ASSERT ends the whole test here, so error() is never read on a value; any later
            // cases are then skipped.
            ASSERT_FALSE(config.has_value());
            EXPECT_NE(config.error().text().find(c.error), std::string::npos) << config.error().text();
        }
    }
}

// Keys left out take the reader's defaults: port 8431, dev infra off and the four optionals empty.
// The second read shows that an explicit null equals absence, compared on the whole record.
TEST(GameServerConfig, DefaultsBelongToTheReader) {
    const auto config = read_game_server_config_json(config_text());
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->port_number, 8431);
    EXPECT_FALSE(config->use_dev_infra);
    EXPECT_FALSE(config->load_fallback.has_value());
    EXPECT_FALSE(config->autosave_count.has_value());
    EXPECT_FALSE(config->require_password.has_value());
    EXPECT_FALSE(config->publishing.has_value());
    // This is config_text's {"Minutes":5} read back as a typed interval.
    EXPECT_EQ(config->autosave_interval, ConfigTimeUnits{Minutes{5}});

    const auto nulls = read_game_server_config_json(
        config_text({}, R"("load_fallback":null,"require_password":null,"autosave_count":null)"));
    ASSERT_TRUE(nulls.has_value());
    EXPECT_EQ(*nulls, *config);
}

// Every field is set, and pause_when_nobody_is_connected is left false. The values test quote
// escaping, the largest 64-bit id (18446744073709551615, which must be written unrounded) and
// three separate secret strings that the debug test searches for.
GameServerConfig full_config() {
    GameServerConfig c;
    c.content_path = "/opt/game/buildings";
    c.load_fallback = "my \"city\"";
    c.autosave_name = "/home/p/autosaves/city";
    c.autosave_count = 3;
    c.autosave_interval = Hours{2};
    c.autosave_when_nobody_is_connected = true;
    c.require_password = SecretText{"hunter2"};
    c.admin_users = {SteamAdmin{"76561198000000000"}, ItchAdmin{18446744073709551615ULL}};
    c.allow_unauthenticated_users = true;
    c.admin_password = SecretText{"root-pass"};
    c.use_dev_infra = true;
    c.port_number = 9000;
    c.publishing = PublishingInfo{"Nice game", SecretText{"eyJ.secret.token"}, true};
    return c;
}

// The writer emits compact JSON with no spaces, puts every key in the same fixed order, escapes
// quotes, and writes absent optionals as null rather than leaving them out.
TEST(GameServerConfig, WrittenTextIsCompactWithEveryKey) {
    EXPECT_EQ(
        encode_game_server_config(full_config()),
        R"({"content_path":"/opt/game/buildings","load_fallback":"my \"city\"",)"
        R"("autosave_name":"/home/p/autosaves/city","autosave_count":3,"autosave_interval":{"Hours":2},)"
        R"("autosave_when_nobody_is_connected":true,"pause_when_nobody_is_connected":false,)"
        R"("require_password":"hunter2","admin_users":[{"Steam":"76561198000000000"},)"
        R"({"Itch":18446744073709551615}],"allow_unauthenticated_users":true,"admin_password":"root-pass",)"
        R"("use_dev_infra":true,"port_number":9000,"publishing":{"server_name":"Nice game",)"
        R"("server_owner_jwt":"eyJ.secret.token","use_udp_relay":true}})");

    GameServerConfig empty;
    // This record is default except for its interval. It shows empty strings, false flags, null
    // optionals and the default port 8431.
    empty.autosave_interval = Seconds{0};
    EXPECT_EQ(encode_game_server_config(empty),
              R"({"content_path":"","load_fallback":null,"autosave_name":"","autosave_count":null,)"
              R"("autosave_interval":{"Seconds":0},"autosave_when_nobody_is_connected":false,)"
              R"("pause_when_nobody_is_connected":false,"require_password":null,"admin_users":[],)"
              R"("allow_unauthenticated_users":false,"admin_password":null,"use_dev_infra":false,)"
              R"("port_number":8431,"publishing":null})");
}

TEST(GameServerConfig, RandomRecordsReadBackEqual) {
    // A fixed seed keeps the 200 records the same on every run, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    auto text = [&] {
        std::string s;
        // Each string has 0 to 5 pieces.
        const int n = static_cast<int>(rng() % 6);
        // The pieces mix plain ASCII, a two-byte UTF-8 letter, a quote, a backslash, a tab, a
        // control byte and a slash, which the writer must escape and the reader must undo.
        static constexpr std::string_view pieces[] = {"a", "é", "\"", "\\", "\t", "\x01", "/", "z"};
        for (int i = 0; i < n; ++i)
            s += pieces[rng() % std::size(pieces)];
        return s;
    };
    auto maybe = [&] { return rng() % 2 == 0; };
    for (int round = 0; round < 200; ++round) {
        GameServerConfig c;
        c.content_path = text();
        if (maybe()) c.load_fallback = text();
        c.autosave_name = text();
        // Values span the full 64-bit range, beyond what a double holds exactly, so numbers must
        // stay integers through the text.
        if (maybe()) c.autosave_count = rng();
        switch (rng() % 4) {
        case 0:
            c.autosave_interval = Seconds{rng()};
            break;
        case 1:
            c.autosave_interval = Minutes{rng()};
            break;
        case 2:
            c.autosave_interval = Hours{rng()};
            break;
        default:
            c.autosave_interval = Days{rng()};
            break;
        }
        c.autosave_when_nobody_is_connected = maybe();
        c.pause_when_nobody_is_connected = maybe();
        if (maybe()) c.require_password = SecretText{text()};
        for (int i = static_cast<int>(rng() % 3); i > 0; --i)
            c.admin_users.push_back(maybe() ? AdminUserEntry{SteamAdmin{text()}}
                                            : AdminUserEntry{ItchAdmin{rng()}});
        c.allow_unauthenticated_users = maybe();
        if (maybe()) c.admin_password = SecretText{text()};
        c.use_dev_infra = maybe();
        // Truncating to 16 bits covers the whole port range, 0 included.
        c.port_number = static_cast<std::uint16_t>(rng());
        if (maybe()) c.publishing = PublishingInfo{text(), SecretText{text()}, maybe()};
        const std::string written = encode_game_server_config(c);
        const auto back = read_game_server_config_json(written);
        // The test stops at the first text that fails to read and prints that text.
        ASSERT_TRUE(back.has_value()) << written << ": " << back.error().text();
        EXPECT_EQ(*back, c) << written;
    }
}

// No secret may appear in the debug text. The two optional secrets show as Some("<redacted>") and
// the publishing token as a bare "<redacted>", while other fields keep their values in `name:
// value` form.
TEST(GameServerConfig, DebugFormHidesTheSecrets) {
    const std::string shown = debug_game_server_config(full_config());
    for (const char* secret : {"hunter2", "root-pass", "eyJ.secret.token"})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
    std::size_t redacted = 0;
    // Each search starts one character past the last hit, so each occurrence is counted once.
    for (std::size_t at = shown.find("Some(\"<redacted>\")"); at != std::string::npos;
         at = shown.find("Some(\"<redacted>\")", at + 1))
        ++redacted;
    EXPECT_EQ(redacted, 2u) << shown; // the two optional secrets; the token sits inside `publishing`
    EXPECT_NE(shown.find("server_owner_jwt: \"<redacted>\""), std::string::npos) << shown;
    for (const char* plain :
         {"content_path: \"/opt/game/buildings\"", "load_fallback: Some(\"my \\\"city\\\"\")",
          "autosave_count: Some(3)", "port_number: 9000", "server_name: \"Nice game\"",
          "Itch(18446744073709551615)", "use_udp_relay: true"})
        EXPECT_NE(shown.find(plain), std::string::npos) << plain << " not in " << shown;

    // With the three secret-holding fields cleared, each must show as None instead of a redaction.
    GameServerConfig none = full_config();
    none.require_password.reset();
    none.admin_password.reset();
    none.publishing.reset();
    const std::string bare = debug_game_server_config(none);
    EXPECT_NE(bare.find("require_password: None"), std::string::npos) << bare;
    EXPECT_NE(bare.find("admin_password: None"), std::string::npos) << bare;
    EXPECT_NE(bare.find("publishing: None"), std::string::npos) << bare;
}

// autosave_period turns an interval into seconds. Zero is raised to 1 second, and only that case
// yields a note. An overflowing product saturates at the 64-bit maximum; for example, Days{2} is 2
// × 86400 = 172800, while Days{2^63} × 86400 overflows to the maximum.
TEST(GameServerConfig, AutosavePeriod) {
    struct Case {
        ConfigTimeUnits interval;
        std::uint64_t seconds;
        bool noted;
    };
    const Case cases[] = {
        {Seconds{0}, 1, true},
        {Seconds{1}, 1, false},
        {Minutes{5}, 300, false},
        {Hours{0}, 1, true},
        {Hours{2}, 7200, false},
        {Days{2}, 172800, false},
        {Days{std::uint64_t{1} << 63}, std::numeric_limits<std::uint64_t>::max(), false},
        {Seconds{std::numeric_limits<std::uint64_t>::max()}, std::numeric_limits<std::uint64_t>::max(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(autosave_period(c.interval), c.seconds);
        EXPECT_EQ(autosave_period_note(c.interval).has_value(), c.noted);
    }
    // This is the note's exact wording for the zero interval.
    EXPECT_EQ(*autosave_period_note(Seconds{0}),
              "Autosave interval Seconds(0) is shorter than the timer allows; autosaving every 1 second");
}

} // namespace
} // namespace quarvane::server
