// The hello check against real streams on loopback and a local account service: each check in its
// order, and the identity it gives.
#include "core/multiplayer/frame_limits.h"
#include "core/server/hello_enforcement.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/multiplayer/game_hello.h"
#include "core/net/wt_message_writer.h"
#include "core/online/endpoints.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/net/test_support.h"
#include "tests/server/hello_texts.h"

namespace quarvane::server {
namespace {

using multiplayer::GameHelloV1;
using multiplayer::JwtOrUnauth;
using multiplayer::VersionedGameHello;
using online::AuthProvider;
using online::TokenContent;
using online::UnixTime;
using online::UserDisplayInfo;
using online::UserPlatform;
using online::testing::AccountServiceDouble;
using online::testing::Route;
using online::testing::RouteSwitch;
using online::testing::ScopedEndpoints;

using Verdict = std::expected<UserDisplayInfo, HelloRejection>;

// The display information a minted proof carries; an accepted token hello must yield exactly this
// value.
const UserDisplayInfo kBo{"Bo", UserPlatform::Steam, "https://icons.invalid/bo.png"};
const AuthProvider kBoAccount{AuthProvider::Steam{"76561198000000042"}};

using testing::frame;
using testing::hello_text;
using testing::jwt;
using testing::unauth;

// Sets only the fields the hello check reads. A nullopt password leaves `require_password` unset,
// and the nullopt rows below show any password, or a null one, then passes.
GameServerConfig config_with(std::optional<std::string> password, bool allow_unauthenticated,
                             bool use_dev_infra = false) {
    GameServerConfig config;
    // An empty string still sets a requirement: the rows with required "" refuse a null or absent
    // password and accept only "".
    if (password) config.require_password = json::SecretText{*password};
    config.allow_unauthenticated_users = allow_unauthenticated;
    config.use_dev_infra = use_dev_infra;
    return config;
}

// Each test gets its own account service double. `service.requests()` records every request it
// receives, and the tests use it to count key fetches.
class HelloEnforcementTest : public ::testing::Test {
protected:
    AccountServiceDouble service;
    // Declared after `service` because it is initialised from `service.endpoints()`, and members
    // are constructed in declaration order.
    ScopedEndpoints endpoints{service.endpoints()};

    WallClock service_clock() const {
        return [this] { return UnixTime{static_cast<std::int64_t>(service.now()), 0}; };
    }

    // Mints a peer ownership proof issued at the service's current time, for `kBoAccount`,
    // carrying `who` as its display information.
    std::string proof(const UserDisplayInfo& who) const {
        TokenContent content{TokenContent::PeerOwnershipProof{{kBoAccount, who}}};
        return service.mint(online::TokenV1{service.now(), content});
    }

    // Sends `bytes` on a fresh stream, then a second frame, and checks the hello on the server's side.
    // After an accepted hello the reader must stand on the second frame.
    Verdict check(const std::string& bytes, const GameServerConfig& config) {
        // Stays empty if a CO_ASSERT ends the coroutine before `enforce_hello` returns.
        std::optional<Verdict> verdict;
        net::testing::run_async([&]() -> asio::awaitable<void> {
            auto pair = co_await net::testing::make_session_pair();
            CO_ASSERT(pair.has_value());
            // The second frame goes out in the same write as the hello. An accepted hello must
            // therefore consume exactly one frame and leave the reader on this one.
            const std::string after = frame("second");
            const std::string sent = bytes + after;
            CO_ASSERT(co_await pair->client_stream.send.write_all(
                {reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()}));
            net::WtMessageReader reader(std::move(pair->server_stream.recv), multiplayer::kHelloFrameLimit);
            verdict.emplace(co_await enforce_hello(reader, config, service_clock()));
            // The following frame is checked only after an acceptance; a rejection says nothing
            // about where the reader stands.
            if (*verdict) {
                auto next = co_await reader.read_message();
                CO_ASSERT(next.has_value());
                EXPECT_EQ(*next, "second");
            }
        });
        if (!verdict) return std::unexpected(HelloRejection{HelloRejection::PasswordIncorrect{}});
        return std::move(*verdict);
    }

    // Flattens the verdict into one string, either "accepted as <name>" or the rejection's debug
    // form, so each table row compares a single value.
    std::string rejection(const std::string& bytes, const GameServerConfig& config) {
        auto verdict = check(bytes, config);
        if (verdict) return "accepted as " + verdict->name_on_platform;
        return verdict.error().debug();
    }
};

// The rows show the comparison is exact: a different case, a trailing space or a prefix of the
// password is each refused.
TEST_F(HelloEnforcementTest, PasswordIsCheckedFirstAndExactly) {
    struct Case {
        std::optional<std::string> required;
        std::string hello;
        bool allow_unauthenticated;
        std::string expected;
    };
    // Written by hand so that both a JSON null and a missing key are covered, however
    // `write_hello_json` renders an absent password.
    const std::string null_password = R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":"Al"}},)"
                                      R"("password_to_join":null}})";
    const std::string no_password_key =
        R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":"Al"}}}})";
    const Case cases[] = {
        {"hunter2", hello_text(unauth("Al"), "hunter2"), true, "accepted as Al"},
        {"hunter2", hello_text(unauth("Al"), std::nullopt), true, "PasswordMissingAndIsRequired"},
        {"hunter2", hello_text(jwt("anything"), std::nullopt), false, "PasswordMissingAndIsRequired"},
        {"", hello_text(unauth("Al"), ""), true, "accepted as Al"},
        {"", null_password, true, "PasswordMissingAndIsRequired"},
        {"", no_password_key, true, "PasswordMissingAndIsRequired"},
        {std::nullopt, hello_text(unauth("Al"), "whatever"), true, "accepted as Al"},
        {std::nullopt, null_password, true, "accepted as Al"},
        {"hunter2", hello_text(unauth("Al"), "Hunter2"), true, "PasswordIncorrect"},
        {"hunter2", hello_text(unauth("Al"), "hunter2 "), true, "PasswordIncorrect"},
        {"hunter2", hello_text(unauth("Al"), "hunter"), true, "PasswordIncorrect"},
        // The password decides before the authentication, and no key is fetched for it.
        {"hunter2", hello_text(unauth("Al"), "wrong"), false, "PasswordIncorrect"},
        {"hunter2", hello_text(jwt("not a token"), "wrong"), false, "PasswordIncorrect"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rejection(frame(c.hello), config_with(c.required, c.allow_unauthenticated)), c.expected)
            << c.hello << " against " << c.required.value_or("<none>");
    }
    // No row reaches the token check: token rows fail on the password first, and every other row
    // is unauthenticated. No key is ever fetched here.
    EXPECT_TRUE(service.requests().empty());
}

// An empty name, a padded name, a 5000-character name and a non-ASCII name each come back byte for
// byte, with platform Unauthenticated and no icon.
TEST_F(HelloEnforcementTest, ChosenNameIsKeptAsSentWhenAllowed) {
    for (const std::string& name :
         std::vector<std::string>{"Al", "", "  spaced  ", std::string(5000, 'n'), "Zoë"}) {
        const auto verdict =
            check(frame(hello_text(unauth(name), std::nullopt)), config_with(std::nullopt, true));
        ASSERT_TRUE(verdict) << verdict.error().debug();
        EXPECT_EQ(*verdict, (UserDisplayInfo{name, UserPlatform::Unauthenticated, std::nullopt}));
    }
    // The same hello is refused once unauthenticated users are disallowed, still without a key
    // request.
    EXPECT_EQ(rejection(frame(hello_text(unauth("Al"), std::nullopt)), config_with(std::nullopt, false)),
              "UnauthenticatedUsersNotAllowed");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(HelloEnforcementTest, TokensAreValidatedWithAFreshKeyAndMustBeProofs) {
    const GameServerConfig config = config_with(std::nullopt, false);
    const auto accepted = check(frame(hello_text(jwt(proof(kBo)), std::nullopt)), config);
    ASSERT_TRUE(accepted) << accepted.error().debug();
    EXPECT_EQ(*accepted, kBo); // the display information whole, the account id not kept
    const auto again = check(frame(hello_text(jwt(proof(kBo)), std::nullopt)), config);
    ASSERT_TRUE(again);
    // Two hellos produce two requests, so the key is not cached between hellos.
    EXPECT_EQ(service.requests().size(), 2u) << "one key request per hello";
    EXPECT_EQ(service.requests().back().path, "/v1/jwt-pubkey");

    const std::string login = service.mint_login(kBoAccount, kBo);
    // The login token is signed by the same service, yet it is refused for its content type rather
    // than its signature.
    EXPECT_EQ(rejection(frame(hello_text(jwt(login), std::nullopt)), config), "AuthenticationWrongTokenType");

    const std::string garbage = rejection(frame(hello_text(jwt("not a token"), std::nullopt)), config);
    EXPECT_TRUE(garbage.starts_with("AuthenticationInvalid(JwtDecode(")) << garbage;
    // The count of 4 is the 2 above plus the login row plus the garbage row. The unparseable token
    // still caused a fetch.
    EXPECT_EQ(service.requests().size(), 4u) << "the key is fetched before any token is read";

    // A proof lives ten minutes.
    const std::string old_proof = proof(kBo);
    // 601 seconds later the proof is one second past its ten-minute life. `service_clock` reports
    // the moved time to the server.
    service.set_now(service.now() + 10 * 60 + 1);
    EXPECT_EQ(rejection(frame(hello_text(jwt(old_proof), std::nullopt)), config),
              "AuthenticationInvalid(Expired)");
}

TEST_F(HelloEnforcementTest, KeyRequestFailuresRefuseOnlyTokenHolders) {
    const GameServerConfig config = config_with(std::nullopt, true);
    // A 404 with an HTML body: the body is received but is not a key, so the failure is Parse
    // rather than Fetch.
    service.set_switch(Route::JwtPubkey, RouteSwitch{404, "<html><body>Not found</body></html>"});
    const std::string web_page = rejection(frame(hello_text(jwt(proof(kBo)), std::nullopt)), config);
    EXPECT_TRUE(web_page.starts_with("FailedToFetchJwtPublicKey(Parse(")) << web_page;
    // An unauthenticated hello needs no key, so a broken key route does not affect it.
    EXPECT_EQ(rejection(frame(hello_text(unauth("Al"), std::nullopt)), config), "accepted as Al");

    online::OnlineEndpoints unreachable = service.endpoints();
    // An address the tests expect to refuse connections, so the failure is Fetch. The same address
    // appears in the other tests.
    unreachable.account_service = "https://127.0.0.1:1";
    online::replace_online_endpoints(unreachable);
    const std::string fetch = rejection(frame(hello_text(jwt(proof(kBo)), std::nullopt)), config);
    EXPECT_TRUE(fetch.starts_with("FailedToFetchJwtPublicKey(Fetch(")) << fetch;
}

TEST_F(HelloEnforcementTest, DevFlagChoosesTheAccountHost) {
    // Only one host answers at a time; the flag decides which one is asked.
    const std::string hello = frame(hello_text(jwt(proof(kBo)), std::nullopt));
    for (const bool dev : {false, true}) {
        online::OnlineEndpoints one_host = service.endpoints();
        (dev ? one_host.account_service : one_host.account_service_dev) = "https://127.0.0.1:1";
        online::replace_online_endpoints(one_host);
        EXPECT_TRUE(check(hello, config_with(std::nullopt, false, dev))) << "dev " << dev;
        const std::string other = rejection(hello, config_with(std::nullopt, false, !dev));
        EXPECT_TRUE(other.starts_with("FailedToFetchJwtPublicKey(Fetch(")) << other;
    }
}

TEST_F(HelloEnforcementTest, UnreadableFramesAreRecvOrParse) {
    const GameServerConfig config = config_with(std::nullopt, true);
    // Only the first 17 characters are compared, which is exactly the length of
    // "Recv(InvalidUtf8(". The rest of the text is left free.
    EXPECT_EQ(rejection(frame("\xff\xfe"), config).substr(0, 17), "Recv(InvalidUtf8(");
    // Valid JSON of an unknown shape is read successfully but fails to parse, so it reports Parse
    // rather than Recv.
    const std::string other_shape = rejection(frame(R"({"V2":{}})"), config);
    EXPECT_TRUE(other_shape.starts_with("Parse(Error(")) << other_shape;
    const std::string not_json = rejection(frame("hello"), config);
    EXPECT_TRUE(not_json.starts_with("Parse(Error(")) << not_json;
    // Only the 8-byte header is sent. Little-endian bytes 0 and 2 set to 1 declare 1 + 65536 =
    // 65537 body bytes, and the read fails as Io from the header alone.
    std::string too_long(8, '\0');
    too_long[0] = 1; // 64 KiB + 1
    too_long[2] = 1;
    const std::string large = rejection(too_long, config);
    EXPECT_TRUE(large.starts_with("Recv(Io(")) << large;
}

} // namespace
} // namespace quarvane::server
