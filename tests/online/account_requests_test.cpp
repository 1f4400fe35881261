// The account service's requests against a local HTTPS double that the tests start: what is sent, and
// how each answer is classified.
#include "core/online/account_requests.h"

#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/online/endpoints.h"
#include "core/online/tokens.h"
#include "tests/doubles/account_service/account_service_double.h"

namespace quarvane::online {
namespace {

using testing::AccountServiceDouble;
using testing::Route;
using testing::RouteSwitch;
using testing::ScopedEndpoints;

// Runs one awaitable on a private io_context and returns its value; io.run() returns once no work
// is left, by which time the task has stored its result.
template <class T>
T run(asio::awaitable<T> task) {
    asio::io_context io;
    std::optional<T> result;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); }, asio::detached);
    io.run();
    return std::move(*result);
}

// Fills the first used bytes with fill, fill + 1 and so on, wrapping at 256, and leaves the rest
// of the buffer zero: ticket_of(7, 230) starts 7, 8, 9 and is zero from byte 230.
SteamTicket ticket_of(std::uint8_t fill, std::size_t used) {
    SteamTicket ticket{};
    for (std::size_t i = 0; i < used; ++i)
        ticket[i] = static_cast<std::uint8_t>(fill + i);
    return ticket;
}

// The whole buffer, zero tail included, as the login request is expected to send it.
std::string bytes_of(const SteamTicket& ticket) {
    return std::string(reinterpret_cast<const char*>(ticket.data()), ticket.size());
}

// Display info the double is given when it mints tokens, and compared with what those tokens carry
// back.
const UserDisplayInfo kBo{"Bo", UserPlatform::Steam, "https://icons.invalid/bo.png"};

// Production and test addresses differ only in the user-auth and user-auth-test prefix; the
// lifespan body stays plain JSON digits even at the largest 64-bit value.
TEST(AccountAddresses, BuildConstantsWithAndWithoutTheFlag) {
    const std::string plain = account_service_base_url(false);
    const std::string dev = account_service_base_url(true);
    ASSERT_TRUE(plain.starts_with("https://user-auth.")) << plain;
    ASSERT_TRUE(dev.starts_with("https://user-auth-test.")) << dev;
    EXPECT_EQ(plain.substr(std::string_view("https://user-auth.").size()),
              dev.substr(std::string_view("https://user-auth-test.").size()));
    // The search starts at index 6, past the colon of "https:", so any colon it finds would
    // introduce a port.
    EXPECT_EQ(plain.find(':', 6), std::string::npos) << "no port";
    EXPECT_NE(plain.back(), '/');
    EXPECT_EQ(jwt_pubkey_url(false), plain + "/v1/jwt-pubkey");
    EXPECT_EQ(jwt_pubkey_url(true), dev + "/v1/jwt-pubkey");
    EXPECT_EQ(encode_lifespan_request(2592000), R"({"lifespan_in_seconds":2592000})");
    EXPECT_EQ(encode_lifespan_request(18446744073709551615u),
              R"({"lifespan_in_seconds":18446744073709551615})");
}

class AccountRequestsTest : public ::testing::Test {
protected:
    std::string login_token() const {
        return service.mint_login(AuthProvider{AuthProvider::Steam{"42"}}, kBo);
    }
    // Dereferenced without a check, so the double's PEM must parse as an Ed25519 key.
    net::Ed25519PublicKey service_key() const {
        return *net::Ed25519PublicKey::from_pem(service.key().public_key_pem());
    }
    // The double's clock in whole seconds, so tokens are validated at the time they were minted.
    UnixTime service_now() const { return UnixTime{static_cast<std::int64_t>(service.now()), 0}; }

    // No header of ours but the login token, and none that libcurl adds to a body unasked.
    static void expect_bare_headers(const testing::LoggedRequest& r, bool with_login) {
        EXPECT_EQ(r.headers.count("Content-Type"), 0u) << r.path;
        EXPECT_EQ(r.headers.count("Expect"), 0u) << r.path;
        EXPECT_EQ(r.headers.count("User-Agent"), 0u) << r.path;
        EXPECT_EQ(r.headers.count(std::string(kAuthJwtHeader)), with_login ? 1u : 0u) << r.path;
    }

    AccountServiceDouble service;
    // Declared after service, so it is built after the double and, by reverse destruction order,
    // torn down before it.
    ScopedEndpoints endpoints{service.endpoints()};
};

TEST_F(AccountRequestsTest, SteamLoginSendsTheWholeTicketBuffer) {
    const SteamTicket ticket = ticket_of(7, 230); // a short ticket inside the buffer
    service.add_steam_ticket(bytes_of(ticket), "76561190000000001", kBo);
    const auto token = run(login_with_steam_ticket(false, ticket, CancellationToken()));
    ASSERT_TRUE(token) << token.error().debug();
    const auto info = decode_token_unverified(*token);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->user_id, (AuthProvider{AuthProvider::Steam{"76561190000000001"}}));
    EXPECT_EQ(info->display_info, kBo);

    const auto log = service.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/v1/steam/login-with-ticket");
    // 2560 is the whole buffer, far more than the 230 bytes in use.
    EXPECT_EQ(log[0].body.size(), 2560u);
    EXPECT_EQ(log[0].body, bytes_of(ticket));
    expect_bare_headers(log[0], false);

    // The test flag's address is this double too.
    EXPECT_TRUE(run(login_with_steam_ticket(true, ticket, CancellationToken())));
    // A ticket the double never registered, here one with another fill, is refused as an auth
    // rejection.
    EXPECT_EQ(run(login_with_steam_ticket(false, ticket_of(8, 230), CancellationToken())).error().debug(),
              "AuthRejectionHttpStatus");
}

TEST_F(AccountRequestsTest, SteamLoginStatuses) {
    // Any 2xx body is the token as is, untrimmed, with invalid UTF-8 replaced by the replacement
    // character. 400 and 401 are auth rejections, and other statuses, 403 and a redirect included,
    // are other failures. An oversized body is a transport error in the 200 answer but not in the
    // 403.
    const struct {
        int status;
        std::string body;
        std::string outcome; // the token, or the error's debug form
    } cases[] = {
        {200, "", ""},
        {201, " tok\n", " tok\n"}, // untrimmed
        {299, std::string("a\xff") + "b",
         "a\xEF\xBF\xBD"
         "b"},
        {400, "no", "AuthRejectionHttpStatus"},
        {401, "no", "AuthRejectionHttpStatus"},
        {403, "no", "OtherFailureHttpStatus"},
        {500, "no", "OtherFailureHttpStatus"},
        {302, "elsewhere", "OtherFailureHttpStatus"},
        // A refusal's body is not read, whatever its size; a token that large is no answer.
        {403, std::string(kMaxAccountBodyBytes + 1, 'x'), "OtherFailureHttpStatus"},
        {200, std::string(kMaxAccountBodyBytes + 1, 'x'), "Transport(the body is larger than 1048576 bytes)"},
    };
    for (const auto& c : cases) {
        service.set_switch(Route::SteamLogin, RouteSwitch{c.status, c.body});
        const auto result = run(login_with_steam_ticket(false, ticket_of(1, 10), CancellationToken()));
        // A token and an error's debug form share the outcome column, so each case is one
        // comparison.
        EXPECT_EQ(result ? *result : result.error().debug(), c.outcome) << c.status;
    }
    // With this switch the call fails before any answer is classified; only the Transport( prefix
    // is checked, since only the kind is under test.
    service.set_switch(Route::SteamLogin, RouteSwitch{200, std::nullopt, false, true});
    const auto dropped = run(login_with_steam_ticket(false, ticket_of(1, 10), CancellationToken()));
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().debug().starts_with("Transport(")) << dropped.error().debug();
}

TEST_F(AccountRequestsTest, PublishingTokenRequest) {
    const std::string login = login_token();
    const auto token = mint_game_server_publishing_token(false, login, 2592000);
    ASSERT_TRUE(token) << token.error().message;
    // Validated with the double's key and clock; the claims must name Steam user 42 and the
    // requested lifespan.
    auto content = validate_token(*token, service_key(), service_now());
    ASSERT_TRUE(content) << content.error().debug();
    EXPECT_EQ(std::move(*content).into_game_server_publishing(),
              (GameServerPublishingClaims{AuthProvider{AuthProvider::Steam{"42"}}, 2592000}));

    const auto log = service.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/v1/mint/game-server-publishing");
    EXPECT_EQ(log[0].body, R"({"lifespan_in_seconds":2592000})");
    // The login token travels verbatim in the auth header.
    EXPECT_EQ(log[0].headers.find(std::string(kAuthJwtHeader))->second, login);
    expect_bare_headers(log[0], true);

    EXPECT_FALSE(mint_game_server_publishing_token(false, "not a token", 60));
    // Each of these statuses fails with its number in the message, whatever HTML the body holds.
    for (const int status : {400, 404, 500, 599}) {
        service.set_switch(Route::MintPublishing, RouteSwitch{status, "<html>no</html>"});
        const auto failed = mint_game_server_publishing_token(false, login, 60);
        ASSERT_FALSE(failed) << status;
        EXPECT_EQ(failed.error().message, "HTTP status " + std::to_string(status));
    }
    // Statuses outside that set, even 204, a redirect or 600, succeed with the body as the token.
    for (const int status : {204, 302, 600}) {
        service.set_switch(Route::MintPublishing, RouteSwitch{status, "t"});
        EXPECT_TRUE(mint_game_server_publishing_token(false, login, 60)) << status;
    }
}

TEST_F(AccountRequestsTest, HeldPublishingAnswerTimesOut) {
    service.set_switch(Route::MintPublishing, RouteSwitch{std::nullopt, std::nullopt, true});
    // The double holds the answer, so only the 200 ms limit passed here can end the call, and it
    // ends as TimedOut.
    const auto result =
        mint_game_server_publishing_token(false, login_token(), 60, std::chrono::milliseconds(200));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, net::HttpError::Kind::TimedOut);
    // Lets go of the held answer before the fixture's double is destroyed.
    service.release_held();
}

TEST_F(AccountRequestsTest, IdentityProofCarriesTheLogin) {
    const auto proof = run(mint_peer_ownership_proof(false, login_token(), CancellationToken()));
    ASSERT_TRUE(proof) << proof.error().message;
    auto content = validate_token(*proof, service_key(), service_now());
    ASSERT_TRUE(content) << content.error().debug();
    EXPECT_EQ(std::move(*content).into_peer_ownership_proof(),
              (PeerOwnershipProofClaims{AuthProvider{AuthProvider::Steam{"42"}}, kBo}));
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/v1/mint/peer-ownership-proof");
    // An empty body: only the login header identifies the user.
    EXPECT_EQ(log[0].body, "");
    expect_bare_headers(log[0], true);

    service.set_switch(Route::MintProof, RouteSwitch{403, "forbidden"});
    const auto refused = run(mint_peer_ownership_proof(false, login_token(), CancellationToken()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "HTTP status 403");

    // The invalid sequence and the lone 0xff each come back as one replacement character.
    service.set_switch(Route::MintProof, RouteSwitch{200, std::string("ab\xc3(\xff", 5)});
    const auto lossy = run(mint_peer_ownership_proof(false, login_token(), CancellationToken()));
    ASSERT_TRUE(lossy);
    EXPECT_EQ(*lossy, "ab\xEF\xBF\xBD(\xEF\xBF\xBD");
    // Which a game server then refuses.
    EXPECT_FALSE(validate_token(*lossy, service_key(), service_now()));
}

TEST_F(AccountRequestsTest, CancellingAHeldProofReturnsWithoutItsAnswer) {
    service.set_switch(Route::MintProof, RouteSwitch{std::nullopt, std::nullopt, true});
    CancellationToken cancel;
    // Cancelling only once the double reports a held request means the cancellation hits a request
    // already in flight; run() blocks this thread meanwhile.
    std::thread canceller([&] {
        while (service.held_count() == 0)
            std::this_thread::yield();
        cancel.cancel();
    });
    // The double holds the answer until the test ends: only the cancellation can end the request.
    const auto result = run(mint_peer_ownership_proof(false, login_token(), cancel));
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, net::HttpError::Kind::Cancelled);
    // Still held: the call ended through the cancellation, not through any answer.
    EXPECT_EQ(service.held_count(), 1u);
}

TEST_F(AccountRequestsTest, PublicKeyIsReadWhateverTheStatus) {
    const auto key = run(fetch_jwt_pubkey(false, CancellationToken()));
    ASSERT_TRUE(key) << key.error().debug();
    EXPECT_TRUE(validate_token(login_token(), *key, service_now()));
    EXPECT_EQ(service.requests().back().path, "/v1/jwt-pubkey");
    expect_bare_headers(service.requests().back(), false);

    // The status is ignored and the body parsed as a key: a 404 page fails in parsing, and a 500
    // carrying the real PEM yields a usable key.
    service.set_switch(Route::JwtPubkey, RouteSwitch{404, "<html><body>Not found</body></html>"});
    const auto web_page = run(fetch_jwt_pubkey(false, CancellationToken()));
    ASSERT_FALSE(web_page);
    EXPECT_TRUE(web_page.error().debug().starts_with("Parse(")) << web_page.error().debug();
    service.set_switch(Route::JwtPubkey, RouteSwitch{500, service.key().public_key_pem()});
    const auto from_500 = run(fetch_jwt_pubkey(false, CancellationToken()));
    ASSERT_TRUE(from_500);
    EXPECT_TRUE(validate_token(login_token(), *from_500, service_now()));
    // A token of another key or naming HS256 is refused with the fetched key.
    service.set_signing(testing::Signing::SecondKey);
    const auto other = run(mint_peer_ownership_proof(false, login_token(), CancellationToken()));
    ASSERT_TRUE(other);
    EXPECT_TRUE(std::holds_alternative<TokenValidationError::JwtDecode>(
        validate_token(*other, *from_500, service_now()).error().value));
    service.set_signing(testing::Signing::Hs256Header);
    const auto hs256 = run(mint_peer_ownership_proof(false, login_token(), CancellationToken()));
    ASSERT_TRUE(hs256);
    EXPECT_TRUE(std::holds_alternative<TokenValidationError::JwtDecode>(
        validate_token(*hs256, *from_500, service_now()).error().value));
    // A certificate's key is no Ed25519 public key.
    service.set_switch(Route::JwtPubkey,
                       RouteSwitch{200, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"});
    EXPECT_FALSE(run(fetch_jwt_pubkey(false, CancellationToken())));
}

TEST_F(AccountRequestsTest, UntrustedCertificateOrPlainHttpIsTransport) {
    OnlineEndpoints untrusted = service.endpoints();
    untrusted.test_authority_pem_file.reset(); // the system's roots do not know the double's authority
    replace_online_endpoints(untrusted);
    const auto result = run(login_with_steam_ticket(false, ticket_of(1, 1), CancellationToken()));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().debug().starts_with("Transport(")) << result.error().debug();
    // The blocking publishing call fails the same way.
    EXPECT_FALSE(mint_game_server_publishing_token(false, login_token(), 60));

    OnlineEndpoints plain = service.endpoints();
    // The port is a string length, not the double's port; the http scheme must fail as a transport
    // error, and the empty log below shows the double received nothing.
    plain.account_service = "http://127.0.0.1:" + std::to_string(service.base_url().size()); // never asked
    replace_online_endpoints(plain);
    const auto refused = run(login_with_steam_ticket(false, ticket_of(1, 1), CancellationToken()));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().debug().starts_with("Transport(")) << refused.error().debug();
    EXPECT_TRUE(service.requests().empty());
}

} // namespace
} // namespace quarvane::online
