// The matchmaking messages' JSON forms: what the clients write byte for byte, what they accept and
// refuse of the service's frames, and the server-time conversions at the edges of their range.
#include "core/online/matches_messages.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvane::online {
namespace {

const Uuid kListing = *Uuid::parse("0badc0de-1234-4abc-8def-0123456789ab");
const std::string kListingText = "0badc0de-1234-4abc-8def-0123456789ab";

const std::string kInfoText = R"({"server_name":"Harbour","server_player_count_now":2,)"
                              R"("server_player_count_max":8,"server_began_time":1700000000000,)"
                              R"("password_required":false,"created_by_user":{"Itch":7}})";

// Decoding a refused frame writes a diagnostic line to stdout (its form is checked further down),
// so the helper captures and discards stdout to keep the test log quiet. Only the returned
// optional reaches the caller.
std::optional<ListingsReaderMsgToClient> read_quietly(const std::string& text) {
    ::testing::internal::CaptureStdout();
    auto msg = decode_listings_reader_msg(text);
    (void)::testing::internal::GetCapturedStdout();
    return msg;
}

std::optional<ListingPublishMsgToClient> read_publish_quietly(const std::string& text) {
    ::testing::internal::CaptureStdout();
    auto msg = decode_listing_publish_msg(text);
    (void)::testing::internal::GetCapturedStdout();
    return msg;
}

// The client encoders must match the service's expected text exactly, so each expectation is a
// full string compare rather than a structural check.
TEST(MatchesMessages, ClientFramesAreWrittenByteForByte) {
    EXPECT_EQ(encode_listings_reader_msg({ListingsReaderMsgToServer::KeepAlivePulse{}}),
              "\"KeepAlivePulse\"");
    EXPECT_EQ(encode_listing_publish_msg({ListingPublishMsgToServer::KeepAlivePulse{}}),
              "\"KeepAlivePulse\"");
    // The bare quoted name is 14 letters plus two quote characters, so 16 bytes: a unit variant
    // carries no braces, null or padding.
    EXPECT_EQ(encode_listings_reader_msg({ListingsReaderMsgToServer::KeepAlivePulse{}}).size(), 16u);
    // An absent relay port is written as an explicit null rather than being left out.
    EXPECT_EQ(
        encode_listings_reader_msg({ListingsReaderMsgToServer::WantToConnect{kListing, true, std::nullopt}}),
        R"({"WantToConnect":{"listing_uuid":")" + kListingText +
            R"(","client_wants_relay":true,"relay_port":null}})");
    EXPECT_EQ(encode_listings_reader_msg(
                  {ListingsReaderMsgToServer::WantServerPunchout{kListing, 50000, false, 8431}}),
              R"({"WantServerPunchout":{"listing_uuid":")" + kListingText +
                  R"(","player_local_port":50000,"client_wants_relay":false,"relay_port":8431}})");
    // A quote inside the listing name is escaped with a backslash in the written JSON.
    EXPECT_EQ(encode_listing_publish_msg(
                  {ListingPublishMsgToServer::PublishListing{{"Bay \"1\"", true, false, 8431}}}),
              R"({"PublishListing":{"name":"Bay \"1\"","password_required":true,"server_wants_relay":false,)"
              R"("listening_port_number":8431}})");

    // The handshake's three texts.
    EXPECT_EQ(*encode_handshake_hello("a.b.c"), R"({"V1":{"auth_details_jwt":"a.b.c"}})");
    // An empty token is still wrapped in the same envelope; the encoder does not refuse it.
    EXPECT_EQ(*encode_handshake_hello(""), R"({"V1":{"auth_details_jwt":""}})");
    // Builds each response through the full version, response and result nesting so that only the
    // AuthResult differs between the two checks.
    const auto response = [](AuthResult r) {
        return encode_handshake_response({VersionedHandshakeResponse::V1{V1Response{std::move(r)}}});
    };
    EXPECT_EQ(response({AuthResult::Ok{}}), R"({"V1":{"auth_result":{"Ok":null}}})");
    EXPECT_EQ(response({AuthResult::Err{AuthFailReason::BadToken}}),
              R"({"V1":{"auth_result":{"Err":"BadToken"}}})");
}

TEST(MatchesMessages, HandshakeResponses) {
    const auto accepted = decode_handshake_response(R"({"V1":{"auth_result":{"Ok":null}}})");
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(std::holds_alternative<AuthResult::Ok>(
        std::get<VersionedHandshakeResponse::V1>(accepted->value).response.auth_result.value));
    // Whitespace around the frame and around the colon is tolerated.
    const auto refused = decode_handshake_response(R"( {"V1" : {"auth_result":{"Err":"UnrelatedError"}}} )");
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::get<AuthResult::Err>(
                  std::get<VersionedHandshakeResponse::V1>(refused->value).response.auth_result.value)
                  .reason,
              AuthFailReason::UnrelatedError);
    // Failures go back to the caller and print nothing.
    ::testing::internal::CaptureStdout();
    // Each of these is refused: Ok must carry null rather than 0, failure reasons are
    // case-sensitive, an unknown version tag is not read, and non-JSON text is not read.
    EXPECT_FALSE(decode_handshake_response(R"({"V1":{"auth_result":{"Ok":0}}})"));
    EXPECT_FALSE(decode_handshake_response(R"({"V1":{"auth_result":{"Err":"badtoken"}}})"));
    EXPECT_FALSE(decode_handshake_response(R"({"V2":{"auth_result":{"Ok":null}}})"));
    EXPECT_FALSE(decode_handshake_response("raw text"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Each case pairs a frame with whether the reader accepts it, and failures print the frame in the
// assertion message. The cases cover these points: a unit variant is read either as a bare string
// or as an object holding null; ListingRemove needs its payload; the listing tuple needs exactly
// two elements; a second trailing frame or a second key is refused; enum names are case-sensitive;
// addresses need a numeric IP and a port that fits in 16 bits.
TEST(MatchesMessages, ServiceFramesReadAndRefused) {
    struct Case {
        std::string text;
        bool reads;
    };
    const std::vector<Case> cases = {
        {R"({"KeepAlivePulse":null})", true},
        {R"("KeepAlivePulse")", true},
        {R"("ListingRemove")", false},
        {R"({"ListingRemove":")" + kListingText + R"("})", true},
        {R"({"ListingAddOrUpdate":[")" + kListingText + R"(",)" + kInfoText + "]}", true},
        {R"({"ListingAddOrUpdate":[")" + kListingText + R"("]})", false},
        {R"({"ListingAddOrUpdate":[")" + kListingText + R"(",)" + kInfoText + ",1]}", false},
        {R"({"ListingRemove":")" + kListingText + R"("} {"KeepAlivePulse":null})", false},
        {R"({"ListingRemove":")" + kListingText + R"(", "KeepAlivePulse":null})", false},
        {R"({"ClientUnauthorized":"Banned"})", true},
        {R"({"ClientUnauthorized":"banned"})", false},
        {R"({"RequestedServerAddress":"127.0.0.1:8431"})", true},
        {R"({"RequestedServerAddress":"[::1]:8433"})", true},
        {R"({"RequestedServerAddress":"localhost:8433"})", false},
        {R"({"RequestedServerAddress":"127.0.0.1"})", false},
        {R"({"RequestedServerAddress":"127.0.0.1:65536"})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_quietly(c.text).has_value(), c.reads) << c.text;
    }
    // The publish channel follows the same rules: case-sensitive health names, and a connect
    // address that must be numeric.
    EXPECT_TRUE(read_publish_quietly(R"({"YourListingHealth":"BannedName"})"));
    EXPECT_FALSE(read_publish_quietly(R"({"YourListingHealth":"healthy"})"));
    EXPECT_FALSE(read_publish_quietly(R"({"ClientWantsToConnect":"example.invalid:9"})"));
    EXPECT_TRUE(read_publish_quietly(R"({"YourListingId":")" + kListingText + R"("})"));
}

TEST(MatchesMessages, ListingPublicInfoFields) {
    const auto with_info = [](const std::string& info) {
        return R"({"ListingAddOrUpdate":[")" + kListingText + R"(",)" + info + "]}";
    };
    // Dropping the first character of kInfoText removes its opening brace, so an unknown "extra"
    // member with nested content comes first and is skipped while the known fields still read.
    auto read = read_quietly(with_info(R"({"extra":[1,{"x":null}],)" + kInfoText.substr(1)));
    ASSERT_TRUE(read);
    const auto& add = std::get<ListingsReaderMsgToClient::ListingAddOrUpdate>(read->value);
    EXPECT_EQ(add.info.server_name, "Harbour");
    EXPECT_EQ(add.info.server_player_count_max, 8u);
    EXPECT_EQ(add.info.created_by_user, (AuthProvider{AuthProvider::Itch{7}}));
    // The array form of the record.
    EXPECT_TRUE(read_quietly(with_info(R"(["n",0,1,0,true,{"Steam":"76"}])")));

    // Refused records, in order: a missing created_by_user, a duplicated field, a negative count,
    // a fractional count, and a number where a bool is expected.
    const std::vector<std::string> refused = {
        R"({"server_name":"n","server_player_count_now":0,"server_player_count_max":1,)"
        R"("server_began_time":0,"password_required":true})",
        R"({"server_name":"n","server_player_count_now":0,"server_player_count_now":0,"server_player_count_max":1,)"
        R"("server_began_time":0,"password_required":true,"created_by_user":{"Itch":1}})",
        R"({"server_name":"n","server_player_count_now":0,"server_player_count_max":-1,)"
        R"("server_began_time":0,"password_required":true,"created_by_user":{"Itch":1}})",
        R"({"server_name":"n","server_player_count_now":0.5,"server_player_count_max":1,)"
        R"("server_began_time":0,"password_required":true,"created_by_user":{"Itch":1}})",
        R"({"server_name":"n","server_player_count_now":0,"server_player_count_max":1,)"
        R"("server_began_time":0,"password_required":1,"created_by_user":{"Itch":1}})",
    };
    for (const std::string& info : refused)
        EXPECT_FALSE(read_quietly(with_info(info))) << info;
}

// The failure line quotes the raw frame, including its embedded newline, ahead of the parser's
// error and position.
TEST(MatchesMessages, DecodeFailureLineQuotesTheWholeFrame) {
    const std::string frame = "{\"ListingRemove\":\n\"not a uuid\"}";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(decode_listings_reader_msg(frame));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("Can't deserialize JSON. Content: " + frame + ", Error: ")) << out;
    // The second line of the frame is "not a uuid"} and its closing quote is character 12, so the
    // error is reported where the string ends.
    EXPECT_TRUE(out.ends_with(" at line 2 column 12\n")) << out;
}

// Upper-case, unhyphenated, braced and urn-prefixed spellings all parse to kListing. Re-encoding
// each one always yields the lower-case hyphenated kListingText.
TEST(MatchesMessages, UuidFormsNameTheSameListing) {
    const std::vector<std::string> forms = {
        "0BADC0DE-1234-4ABC-8DEF-0123456789AB",
        "0badc0de12344abc8def0123456789ab",
        "{0badc0de-1234-4abc-8def-0123456789ab}",
        "urn:uuid:0badc0de-1234-4abc-8def-0123456789ab",
    };
    for (const std::string& form : forms) {
        auto msg = read_quietly(R"({"ListingRemove":")" + form + R"("})");
        ASSERT_TRUE(msg) << form;
        const Uuid id = std::get<ListingsReaderMsgToClient::ListingRemove>(msg->value).listing_uuid;
        EXPECT_EQ(id, kListing);
        const std::string written =
            encode_listings_reader_msg({ListingsReaderMsgToServer::WantToConnect{id, false, std::nullopt}});
        EXPECT_NE(written.find(kListingText), std::string::npos) << written;
    }
    // A number in place of the UUID string is refused.
    EXPECT_FALSE(read_quietly(R"({"ListingRemove":7})"));
}

TEST(MatchesMessages, SocketAddressForms) {
    const auto read = [](const std::string& text) { return parse_socket_addr(text); };
    ASSERT_TRUE(read("[::1]:8433"));
    EXPECT_EQ(socket_addr_text(*read("[::1]:8433")), "[::1]:8433");
    EXPECT_EQ(socket_addr_text(*read("10.0.0.1:0")), "10.0.0.1:0");
    // Output is lower-cased and the zero runs are compressed. Both runs of two zeros here are
    // equally long, so the leftmost one becomes "::".
    EXPECT_EQ(socket_addr_text(*read("[2001:DB8:0:0:1:0:0:1]:1")), "[2001:db8::1:0:0:1]:1");
    // A single zero group is never compressed, so this address prints unchanged.
    EXPECT_EQ(socket_addr_text(*read("[2001:db8:0:1:1:1:1:1]:1")), "[2001:db8:0:1:1:1:1:1]:1");
    // An IPv4-mapped address keeps its dotted tail when printed.
    EXPECT_EQ(socket_addr_text(*read("[::ffff:10.1.2.3]:5")), "[::ffff:10.1.2.3]:5");
    const auto scoped = read("[fe80::1%3]:9");
    ASSERT_TRUE(scoped);
    EXPECT_EQ(scoped->address().to_v6().scope_id(), 3u);
    EXPECT_EQ(socket_addr_text(*scoped), "[fe80::1%3]:9");
    // A zero scope id prints with no "%" suffix.
    EXPECT_EQ(socket_addr_text(SocketAddr(asio::ip::make_address_v6("fe80::2"), 7)), "[fe80::2]:7");
    // Refused inputs: host names, an unbracketed IPv6 address with a port, a missing or empty
    // port, short or zero-padded IPv4, a negative port, a non-numeric scope, an embedded space,
    // and the empty string.
    for (const char* bad : {"localhost:80", "::1:80", "[::1]", "1.2.3:4", "01.2.3.4:5", "1.2.3.4:-1",
                            "[::1%x]:1", "[::1]:", "1.2.3.4: 5", ""}) {
        EXPECT_FALSE(read(bad)) << bad;
    }
}

// The numeric values of ListingHealth are pinned to 0 through 3 so that comparisons and casts on
// them keep their meaning.
TEST(MatchesMessages, ListingHealthOrder) {
    EXPECT_EQ(static_cast<int>(ListingHealth::BannedName), 0);
    EXPECT_EQ(static_cast<int>(ListingHealth::BannedUser), 1);
    EXPECT_EQ(static_cast<int>(ListingHealth::CannotConnect), 2);
    EXPECT_EQ(static_cast<int>(ListingHealth::Healthy), 3);
    // The helper dereferences without checking, so it only suits names that are known to read.
    const auto health = [](const std::string& name) {
        auto msg = read_publish_quietly(R"({"YourListingHealth":")" + name + R"("})");
        return std::get<ListingPublishMsgToClient::YourListingHealth>(msg->value).health;
    };
    EXPECT_EQ(health("BannedName"), ListingHealth::BannedName);
    EXPECT_EQ(health("Healthy"), ListingHealth::Healthy);
    EXPECT_EQ(variant_name(ListingHealth::CannotConnect), "CannotConnect");
}

TEST(MatchesMessages, NestingLimitIs128Levels) {
    // Three levels of the message itself, then an unknown member's arrays.
    const auto nested = [](int levels) {
        // Three of the levels belong to the message itself (outer object, tuple array, info
        // object), and the remaining levels are opened as empty arrays under "x". For 128 levels
        // that is 125 arrays; for 129 it is 126, which passes the limit.
        const int extra = levels - 3;
        return R"({"ListingAddOrUpdate":[")" + kListingText + R"(",{"x":)" + std::string(extra, '[') +
               std::string(extra, ']') + "," + kInfoText.substr(1) + "]}";
    };
    EXPECT_TRUE(read_quietly(nested(128)));
    EXPECT_FALSE(read_quietly(nested(129)));
}

TEST(MatchesMessages, ServerTimesAtTheEdges) {
    // ServerInstant and UnixTime are paired as seconds and then a sub-second part. The two values
    // below anchor the monotonic clock to the wall clock for the conversions.
    const ServerInstant mono{1000, 5};
    const UnixTime wall{1'700'000'000, 250'000'000};
    // Every u64 reads.
    for (const std::uint64_t millis : {std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max()}) {
        const auto instant = server_time_to_instant(millis, mono, wall);
        ASSERT_TRUE(instant) << millis;
        EXPECT_EQ(instant_to_server_time(*instant, mono, wall), millis);
    }
    // 1'700'000'001'250 ms is 1700000001.25 s, one second after the wall anchor of 1700000000.25
    // s, so the result is one second past the monotonic anchor: {1001, 5}.
    EXPECT_EQ(server_time_to_instant(1'700'000'001'250, mono, wall), (ServerInstant{1001, 5}));
    EXPECT_EQ(server_time_to_instant(1'699'999'999'250, mono, wall), (ServerInstant{999, 5}));
    // Before the epoch, and past what a u64 of milliseconds holds.
    EXPECT_EQ(instant_to_server_time({-1'700'000'000, 0}, mono, wall).error(), kInvalidSystemTime);
    // An instant at the largest int64 second is far beyond what u64 milliseconds can hold.
    EXPECT_EQ(instant_to_server_time({std::numeric_limits<std::int64_t>::max(), 0}, mono, wall).error(),
              kDurationOutOfRange);
    // With the monotonic anchor already at the int64 maximum, any positive offset overflows the
    // instant.
    EXPECT_EQ(server_time_to_instant(std::numeric_limits<std::uint64_t>::max(),
                                     {std::numeric_limits<std::int64_t>::max(), 0}, {0, 0})
                  .error(),
              kInstantOutOfRange);

    // From frames, with the process's clocks.
    for (const char* millis : {"0", "18446744073709551615"}) {
        const std::string info =
            R"({"server_name":"n","server_player_count_now":0,"server_player_count_max":1,)"
            R"("server_began_time":)" +
            std::string(millis) + R"(,"password_required":true,"created_by_user":{"Itch":1}})";
        EXPECT_TRUE(read_quietly(R"({"ListingAddOrUpdate":[")" + kListingText + R"(",)" + info + "]}"))
            << millis;
    }
}

TEST(MatchesMessages, AnAbuseReportWhoseTimeCannotBeWrittenIsCannotSerialize) {
    // Seconds at the int64 minimum cannot become server milliseconds. The encoder then returns the
    // literal marker string instead of any JSON.
    ListingPublicInfo info{"n",   0,
                           1,     ServerInstant{std::numeric_limits<std::int64_t>::min(), 0},
                           false, AuthProvider{AuthProvider::Itch{1}}};
    EXPECT_EQ(
        encode_listings_reader_msg({ListingsReaderMsgToServer::ReportServerAbuse{kListing, info, "spam"}}),
        "CANNOT SERIALIZE");
    // With the current time the report encodes. Its milliseconds vary from run to run, so only the
    // text before and after them is compared.
    info.server_began_time = ServerInstant::now();
    const std::string written =
        encode_listings_reader_msg({ListingsReaderMsgToServer::ReportServerAbuse{kListing, info, ""}});
    EXPECT_TRUE(written.starts_with(R"({"ReportServerAbuse":{"offending_server_uuid":")" + kListingText +
                                    R"(","offending_server_info":{"server_name":"n",)"))
        << written;
    EXPECT_TRUE(written.ends_with(R"(,"password_required":false,"created_by_user":{"Itch":1}},)"
                                  R"("extra_context_typed":""}})"))
        << written;
    // The service may leave the relay port out.
    const auto request = decode_listings_reader_msg_to_server(
        R"({"WantToConnect":{"listing_uuid":")" + kListingText + R"(","client_wants_relay":false}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<ListingsReaderMsgToServer::WantToConnect>(request->value).relay_port, std::nullopt);
}

} // namespace
} // namespace quarvane::online
