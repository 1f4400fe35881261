// A hosted game joined over loopback: the real simulation and state loop behind the endpoint,
// WebTransport clients sending hellos, and a local account service minting tokens of every kind
// against a clock the test sets. Each refused hello prints its one line and closes the connection
// with nothing sent; each accepted one hears every present player and then the world.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_hello.h"
#include "core/multiplayer/game_msg.h"
#include "core/net/quic_connection.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/online/endpoints.h"
#include "core/server/game_server.h"
#include "core/server/wt_server.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/net/test_support.h"
#include "tests/server/hello_texts.h"

namespace quarvane::server {
namespace {

using multiplayer::GameHelloV1;
using multiplayer::JwtOrUnauth;
using multiplayer::VersionedGameHello;
using net::testing::run_async;
using online::AuthProvider;
using online::TokenContent;
using online::UnixTime;
using online::UserDisplayInfo;
using online::UserPlatform;
using online::testing::AccountServiceDouble;
using online::testing::Route;
using online::testing::RouteSwitch;
using online::testing::ScopedEndpoints;

constexpr std::uint64_t kRefusedOnTheWire = 0x52e4a40fa8dd;
// The display information in every proof; rows expect the announced identity to equal it.
const UserDisplayInfo kBo{"Bo", UserPlatform::Steam, "https://icons.invalid/bo.png"};
const AuthProvider kBoAccount{AuthProvider::Steam{"76561198000000042"}};

using testing::frame;
using testing::hello_text;
using testing::jwt;
using testing::unauth;

// A coroutine sleep for the polling loops. Any wait error, such as a cancelled timer, is absorbed
// by `redirect_error` instead of being thrown.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

GameServerConfig config_with(std::optional<std::string> password, bool allow_unauthenticated,
                             bool use_dev_infra = false) {
    GameServerConfig config;
    // Port 0 lets the system pick a free port; `open_endpoint` reads it back with `local_port()`.
    config.port_number = 0;
    if (password) config.require_password = json::SecretText{*password};
    config.allow_unauthenticated_users = allow_unauthenticated;
    config.use_dev_infra = use_dev_infra;
    return config;
}

// A connected client with its stream.
struct Client {
    std::optional<net::WtClient> client;
    std::optional<net::WtSession> session;
    std::optional<net::SendStream> send;
    std::optional<net::WtMessageReader> reader;
};

// What an admitted player heard before the world.
struct Heard {
    std::vector<multiplayer::MetaToClient::PlayerJoined> joined;
    bool world = false;
};

// SetUp starts one hosted game, simulation and state loop, for the whole test. Every endpoint
// opened later feeds the same game through `control_` and `events_`. TearDown cancels the server
// and joins both threads.
class HostedEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameServerConfig config;
        // The game content is read from the source tree's building assets.
        config.content_path = (std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string();
        // Copies of `ev_tx` and `ctl_tx` go to `start_game_server`; the originals are moved into
        // `events_` and `control_` afterwards for the endpoints. The save receiver is only kept,
        // never read.
        auto [ev_tx, ev_rx] = make_channel<ServerEvent>();
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
        save_requests_.emplace(std::move(save_rx));
        ::testing::internal::CaptureStdout();
        // The server's startup output is captured and discarded by the following call.
        started_.emplace(start_game_server(std::make_shared<const GameServerConfig>(std::move(config)), ev_tx,
                                           std::move(ev_rx), ctl_tx, std::move(ctl_rx), std::nullopt,
                                           std::move(save_tx), server_cancel_));
        ::testing::internal::GetCapturedStdout();
        events_.emplace(std::move(ev_tx));
        control_.emplace(std::move(ctl_tx));
    }

    void TearDown() override {
        // Cancelling first lets `server.join()` return; its value must hold nullopt.
        server_cancel_.cancel();
        auto ended = started_->server.join();
        EXPECT_TRUE(ended.has_value());
        if (ended) {
            EXPECT_EQ(*ended, std::nullopt);
        }
        // The server is joined first, then the test's senders are released, and only then is the
        // simulation joined.
        events_.reset();
        control_.reset();
        EXPECT_TRUE(started_->sim.join().has_value());
    }

    // An endpoint for `config` on the body's io_context, feeding the hosted game's state loop.
    asio::awaitable<std::uint16_t> open_endpoint(GameServerConfig config) {
        auto ex = co_await asio::this_coro::executor;
        // Binds on the test coroutine's executor. On failure the error is recorded and 0 is
        // returned, which callers CO_ASSERT against.
        auto server = bind_game_endpoint(ex, config);
        if (!server) {
            ADD_FAILURE() << net::debug_string(server.error());
            co_return 0;
        }
        const std::uint16_t port = server->local_port();
        EndpointOptions options;
        // Hello checks judge expiry by the double's clock, which is the same clock `mint` ages
        // tokens against.
        options.clock = [this] { return UnixTime{static_cast<std::int64_t>(service_.now()), 0}; };
        // Runs detached until `endpoint_cancel_` fires. All endpoints of a test share that token,
        // so cancelling it stops them together.
        asio::co_spawn(ex,
                       wt_server_run(std::move(*server), *control_, *events_,
                                     std::make_shared<const GameServerConfig>(std::move(config)),
                                     endpoint_cancel_, std::nullopt, options),
                       asio::detached);
        co_return port;
    }

    // Opens a WebTransport session on /join and one bidirectional stream. Any failing step returns
    // nullopt.
    static asio::awaitable<std::optional<Client>> connect(std::uint16_t port) {
        Client c;
        auto client = net::WtClient::create(co_await asio::this_coro::executor, {});
        if (!client) co_return std::nullopt;
        c.client.emplace(std::move(*client));
        auto session = co_await c.client->connect("https://127.0.0.1:" + std::to_string(port) + "/join");
        if (!session) co_return std::nullopt;
        auto stream = co_await session->open_bi();
        if (!stream) co_return std::nullopt;
        c.session.emplace(std::move(*session));
        c.send.emplace(std::move(stream->send));
        // Server frames are read under `kServerFrameLimit`, not the hello limit.
        c.reader.emplace(std::move(stream->recv), multiplayer::kServerFrameLimit);
        co_return c;
    }

    // Reads until the world arrives, keeping the PlayerJoined frames heard before it.
    static asio::awaitable<Heard> until_world(Client& c) {
        Heard heard;
        for (;;) {
            auto text = co_await c.reader->read_message();
            if (!text) co_return heard;
            auto msg = multiplayer::decode_game_msg_to_client(*text);
            if (!msg) continue;
            if (std::holds_alternative<multiplayer::GameMsgToClient::InitialFront>(msg->value)) {
                heard.world = true;
                co_return heard;
            }
            if (auto* meta = std::get_if<multiplayer::GameMsgToClient::Meta>(&msg->value)) {
                if (auto* joined = std::get_if<multiplayer::MetaToClient::PlayerJoined>(&meta->msg.value))
                    heard.joined.push_back(*joined);
            }
        }
    }

    // The issue time is moved back by `age_seconds`. For example, `proof(10 * 60 + 1)` is issued
    // 601 s before the service's now, so it has already expired.
    std::string mint(TokenContent content, std::int64_t age_seconds = 0) const {
        return service_.mint(
            online::TokenV1{service_.now() - static_cast<std::uint64_t>(age_seconds), content});
    }
    std::string proof(std::int64_t age_seconds = 0) const {
        return mint(TokenContent{TokenContent::PeerOwnershipProof{{kBoAccount, kBo}}}, age_seconds);
    }

    AccountServiceDouble service_;
    ScopedEndpoints endpoints_{service_.endpoints()};
    CancellationToken server_cancel_;
    CancellationToken endpoint_cancel_;
    std::optional<ServerEventSender> events_;
    std::optional<Sender<sim::SimControlMsg>> control_;
    std::optional<Receiver<saves::SaveRequest>> save_requests_;
    std::optional<StartedGameServer> started_;
};

// One row: a hello sent to the endpoint of one configuration, and what comes of it.
struct HelloCase {
    HelloCase(std::string what_, std::string bytes_, std::string verdict_, bool exact_ = true,
              std::size_t key_requests_ = 0, std::optional<UserDisplayInfo> as_ = std::nullopt,
              std::function<void()> before_ = {})
        : what(std::move(what_)), bytes(std::move(bytes_)), verdict(std::move(verdict_)), exact(exact_),
          key_requests(key_requests_), as(std::move(as_)), before(std::move(before_)) {}

    std::string what;
    std::string bytes;                 // the first frame, whole
    std::string verdict;               // the rejection's debug form, or "" when admitted
    bool exact;                        // false: `verdict` begins the rejection line
    std::size_t key_requests;          // key requests the hello causes
    std::optional<UserDisplayInfo> as; // the identity an admitted player is announced with
    std::function<void()> before;      // set-up of the account service for this row
};

// Each group opens its own endpoint into the same game. Admitted players stay connected across
// groups, so each later admission hears every one before it.
TEST_F(HostedEndpointTest, HellosOfEveryKindThroughTheEndpoint) {
    const UserDisplayInfo al{"Al", UserPlatform::Unauthenticated, std::nullopt};
    const std::string null_password =
        R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":"Al"}},"password_to_join":null}})";
    const std::string no_password_key =
        R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":"Al"}}}})";
    // Both tokens are minted once, before any row runs, at the service's current time.
    const std::string login = service_.mint_login(kBoAccount, kBo);
    const std::string publishing = mint(TokenContent{TokenContent::GameServerPublishing{{kBoAccount, 3600}}});
    // Only one account host answers at a time, so that an admission shows which one was asked.
    online::OnlineEndpoints production_only = service_.endpoints();
    // Breaks the dev host, so only the production host can answer.
    production_only.account_service_dev = "https://127.0.0.1:1";
    online::OnlineEndpoints test_only = service_.endpoints();
    test_only.account_service = "https://127.0.0.1:1";
    // Returns a thunk, so an endpoint swap happens when its row runs rather than while the table
    // is built.
    const auto use = [](online::OnlineEndpoints e) { return [e] { online::replace_online_endpoints(e); }; };
    // Makes the key route answer 404 with HTML. The state persists until a later row's `before`
    // calls `key_normal`.
    const auto key_page = [this] {
        service_.set_switch(Route::JwtPubkey, RouteSwitch{404, "<html><body>Not found</body></html>"});
    };
    const auto key_normal = [this] { service_.set_switch(Route::JwtPubkey, RouteSwitch{}); };

    struct Group {
        GameServerConfig config;
        std::vector<HelloCase> cases;
    };
    std::vector<Group> groups;
    groups.push_back(
        {config_with("hunter2", true),
         {
             {"right password", frame(hello_text(unauth("Al"), "hunter2")), "", true, 0, al, {}},
             {"no password", frame(hello_text(unauth("Al"), std::nullopt)), "PasswordMissingAndIsRequired"},
             {"other case", frame(hello_text(unauth("Al"), "Hunter2")), "PasswordIncorrect"},
             {"trailing space", frame(hello_text(unauth("Al"), "hunter2 ")), "PasswordIncorrect"},
         }});
    // An empty required password is still a requirement, so null and absent passwords are refused.
    groups.push_back({config_with("", true),
                      {
                          {"empty password", frame(hello_text(unauth("Al"), "")), "", true, 0, al, {}},
                          {"null password", frame(null_password), "PasswordMissingAndIsRequired"},
                          {"password left out", frame(no_password_key), "PasswordMissingAndIsRequired"},
                      }});
    groups.push_back({config_with(std::nullopt, true),
                      {
                          {"any password", frame(hello_text(unauth("Al"), "whatever")), "", true, 0, al, {}},
                          {"not UTF-8", frame("\xff\xfe"), "Recv(InvalidUtf8(2 bytes, valid up to 0))"},
                          {"another shape", frame(R"({"V2":{}})"),
                           R"(Parse(Error("unknown variant `V2`, expected `V1`", line: 1, column: 5)))"},
                      }});
    // The password is checked before the token, so these rows cause no key request (the default of
    // 0).
    groups.push_back(
        {config_with("hunter2", false),
         {
             {"wrong password, no account", frame(hello_text(unauth("Al"), "wrong")), "PasswordIncorrect"},
             {"wrong password, a token", frame(hello_text(jwt(proof()), "wrong")), "PasswordIncorrect"},
         }});
    // The rows here depend on their order. `production_only` is installed by the first token row
    // and stays for the rest. The HTML key page stays until the last row restores the route and
    // switches to `test_only`.
    groups.push_back(
        {config_with(std::nullopt, false),
         {
             {"no account", frame(hello_text(unauth("Al"), std::nullopt)), "UnauthenticatedUsersNotAllowed"},
             {"identity proof, production host", frame(hello_text(jwt(proof()), std::nullopt)), "", true, 1,
              kBo, use(production_only)},
             {"the same account again", frame(hello_text(jwt(proof()), std::nullopt)), "", true, 1, kBo, {}},
             {"login token", frame(hello_text(jwt(login), std::nullopt)), "AuthenticationWrongTokenType",
              true, 1},
             {"publishing token", frame(hello_text(jwt(publishing), std::nullopt)),
              "AuthenticationWrongTokenType", true, 1},
             {"any text as a token", frame(hello_text(jwt("not a token"), std::nullopt)),
              R"(AuthenticationInvalid(JwtDecode(the token is not three parts joined by ".")))", true, 1},
             {"expired proof", frame(hello_text(jwt(proof(10 * 60 + 1)), std::nullopt)),
              "AuthenticationInvalid(Expired)", true, 1},
             {"key answered with a web page", frame(hello_text(jwt(proof()), std::nullopt)),
              "FailedToFetchJwtPublicKey(Parse(not a PEM public key: Base64 unexpected header error.))", true,
              1, std::nullopt, key_page},
             {"production host not answering", frame(hello_text(jwt(proof()), std::nullopt)),
              "FailedToFetchJwtPublicKey(Fetch(Couldn't connect to server", false, 0, std::nullopt,
              [&] {
                  // The route is restored first, so the failure comes only from the unreachable
                  // production host. `exact` is false because the Fetch text continues past the
                  // prefix, and the request never reaches the double, hence 0.
                  key_normal();
                  use(test_only)();
              }},
         }});
    // `test_only` is still installed from the previous row, so this admission proves the dev flag
    // made the endpoint ask the dev host.
    groups.push_back({config_with(std::nullopt, false, true),
                      {
                          {"identity proof, test host",
                           frame(hello_text(jwt(proof()), std::nullopt)),
                           "",
                           true,
                           1,
                           kBo,
                           {}},
                      }});

    run_async(
        [&]() -> asio::awaitable<void> {
            // Holding the clients keeps their connections open, and so keeps the players in the
            // game.
            std::vector<Client> present; // admitted players stay, so that each newcomer hears them all
            std::vector<UserDisplayInfo> admitted; // as their hellos gave them
            // Player ids of the admissions, compared against the present count at the end.
            std::set<std::string> ids;
            for (Group& group : groups) {
                const std::uint16_t port = co_await open_endpoint(group.config);
                CO_ASSERT(port != 0);
                for (HelloCase& c : group.cases) {
                    SCOPED_TRACE(c.what);
                    // Runs before the request count is snapshotted, so only the hello's own
                    // requests are counted.
                    if (c.before) c.before();
                    const std::size_t requests_before = service_.requests().size();
                    ::testing::internal::CaptureStderr();
                    // The rejection line is written to stderr, which is captured per row from
                    // here.
                    auto client = co_await connect(port);
                    if (!client) {
                        ::testing::internal::GetCapturedStderr();
                        ADD_FAILURE() << "no connection";
                        co_return;
                    }
                    CO_ASSERT(co_await client->send->write_all(
                        {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}));
                    if (c.verdict.empty()) {
                        const Heard heard = co_await until_world(*client);
                        const std::string err = ::testing::internal::GetCapturedStderr();
                        EXPECT_EQ(err.find("Rejected client hello"), std::string::npos) << err;
                        EXPECT_TRUE(heard.world);
                        // Every present player, the newcomer last.
                        CO_ASSERT(heard.joined.size() == present.size() + 1);
                        // A name another player shows on the same platform is told apart by a number.
                        UserDisplayInfo shown = *c.as;
                        // Counts earlier admissions with the same name and platform. Al is
                        // admitted in three groups and is shown as "Al", "Al #2", then "Al #3";
                        // the second Bo is "Bo #2".
                        const auto same = std::ranges::count_if(admitted, [&](const UserDisplayInfo& other) {
                            return other.name_on_platform == shown.name_on_platform &&
                                   other.platform == shown.platform;
                        });
                        if (same != 0) shown.name_on_platform += " #" + std::to_string(same + 1);
                        EXPECT_EQ(heard.joined.back().info, shown);
                        // The unsuffixed identity is stored, so later counts compare the names as
                        // sent.
                        admitted.push_back(*c.as);
                        ids.insert(heard.joined.back().id.to_string());
                        present.push_back(std::move(*client));
                    } else {
                        // A refused client must see its read fail: the server sends nothing before
                        // closing.
                        auto text = co_await client->reader->read_message();
                        EXPECT_FALSE(text.has_value()) << "a refused player hears nothing";
                        const net::CloseInfo info = co_await client->session->closed();
                        EXPECT_EQ(info.code, kRefusedOnTheWire);
                        EXPECT_EQ(info.reason, "");
                        const std::string err = ::testing::internal::GetCapturedStderr();
                        const std::string line = "Rejected client hello: " + c.verdict;
                        const std::size_t at = err.find(line);
                        EXPECT_NE(at, std::string::npos) << err;
                        // The line must start stderr or follow a newline, so it cannot be the tail
                        // of another line.
                        EXPECT_TRUE(at == std::string::npos || at == 0 || err[at - 1] == '\n') << err;
                        if (c.exact) {
                            // With a trailing newline required, an exact verdict has nothing after
                            // it on its line.
                            EXPECT_NE(err.find(line + "\n"), std::string::npos) << err;
                        }
                        // Searching on from `at + 1` finds no second rejection line, so each
                        // refusal prints once.
                        EXPECT_EQ(err.find("Rejected client hello", at + 1), std::string::npos) << err;
                    }
                    EXPECT_EQ(service_.requests().size() - requests_before, c.key_requests);
                }
            }
            EXPECT_EQ(ids.size(), present.size()) << "every admission has its own player id";
            // Stops every endpoint of this test so `run_async` can finish.
            endpoint_cancel_.cancel();
        },
        std::chrono::seconds(120));
}

// A finished stream ends the player's reading; the player leaves the game only when its connection
// closes, and the others hear of it once.
TEST_F(HostedEndpointTest, FinishedStreamLeavesOnlyWithItsConnection) {
    ::testing::internal::CaptureStdout();
    run_async(
        [&]() -> asio::awaitable<void> {
            GameServerConfig config = config_with(std::nullopt, true);
            const std::uint16_t port = co_await open_endpoint(config);
            CO_ASSERT(port != 0);
            auto watcher = co_await connect(port);
            CO_ASSERT(watcher.has_value());
            const std::string watcher_hello = frame(hello_text(unauth("Watcher"), std::nullopt));
            CO_ASSERT(co_await watcher->send->write_all(
                {reinterpret_cast<const std::uint8_t*>(watcher_hello.data()), watcher_hello.size()}));
            // The watcher is admitted first and later reads every announcement.
            CO_ASSERT((co_await until_world(*watcher)).world);

            auto leaving = co_await connect(port);
            CO_ASSERT(leaving.has_value());
            const std::string leaving_hello = frame(hello_text(unauth("Leaving"), std::nullopt));
            CO_ASSERT(co_await leaving->send->write_all(
                {reinterpret_cast<const std::uint8_t*>(leaving_hello.data()), leaving_hello.size()}));
            const Heard heard = co_await until_world(*leaving);
            CO_ASSERT(heard.world && !heard.joined.empty());
            // The leaving player's id comes from its own announcement, the last one it heard.
            const Uuid leaving_id = heard.joined.back().id;
            // Only the client's send side ends; the session stays open.
            leaving->send->finish();

            // A third player joins after the finish: the watcher hears it join while the finished
            // player is still in the game.
            auto third = co_await connect(port);
            CO_ASSERT(third.has_value());
            const std::string third_hello = frame(hello_text(unauth("Third"), std::nullopt));
            CO_ASSERT(co_await third->send->write_all(
                {reinterpret_cast<const std::uint8_t*>(third_hello.data()), third_hello.size()}));
            const Heard third_heard = co_await until_world(*third);
            // Three players: watcher, leaving and third.
            EXPECT_EQ(third_heard.joined.size(), 3u) << "the finished player is still present";

            leaving->session->close(0, "");
            // The watcher hears the finished player leave once; the fourth player's arrival marks
            // the end of what it could hear of that.
            int left = 0;
            bool fourth_seen = false;
            std::optional<Client> fourth;
            // The 10,000-frame bound ends the loop if announcements never arrive.
            for (int frames = 0; frames < 10'000 && !fourth_seen; ++frames) {
                auto text = co_await watcher->reader->read_message();
                CO_ASSERT(text.has_value());
                auto msg = multiplayer::decode_game_msg_to_client(*text);
                if (!msg) continue;
                auto* meta = std::get_if<multiplayer::GameMsgToClient::Meta>(&msg->value);
                if (!meta) continue;
                if (auto* gone = std::get_if<multiplayer::MetaToClient::PlayerLeft>(&meta->msg.value)) {
                    if (gone->id == leaving_id) ++left;
                    // The fourth player connects once, at the first PlayerLeft. Its PlayerJoined
                    // reaching the watcher ends the loop, so `left` counts the leaving
                    // announcements heard before it.
                    if (!fourth) {
                        fourth = co_await connect(port);
                        CO_ASSERT(fourth.has_value());
                        const std::string fourth_hello = frame(hello_text(unauth("Fourth"), std::nullopt));
                        CO_ASSERT(co_await fourth->send->write_all(
                            {reinterpret_cast<const std::uint8_t*>(fourth_hello.data()),
                             fourth_hello.size()}));
                    }
                } else if (auto* came =
                               std::get_if<multiplayer::MetaToClient::PlayerJoined>(&meta->msg.value)) {
                    if (came->info.name_on_platform == "Fourth") fourth_seen = true;
                }
            }
            EXPECT_TRUE(fourth_seen);
            EXPECT_EQ(left, 1);
            endpoint_cancel_.cancel();
        },
        std::chrono::seconds(60));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The read error comes from the finish and must be logged before the removal, which comes from
    // the close.
    const std::size_t read_error = out.find("ws_rx recv error: Io(");
    const std::size_t removed = out.find("Removed client.");
    EXPECT_NE(read_error, std::string::npos) << out;
    EXPECT_NE(removed, std::string::npos) << out;
    EXPECT_LT(read_error, removed) << "reading ends at the finish, the removal at the close";
}

// A player whose connection ends while its admission finishes: the others hear it join and then
// leave, in that order, and a newcomer afterwards finds nobody but the players still connected.
TEST_F(HostedEndpointTest, ClosesDuringAdmissionLeaveNoPlayerBehind) {
    struct Case {
        std::string what;
        bool hold_key; // an identity proof, whose key request is held until the close has arrived
    };
    // The rows share one endpoint and run in order. The third repeats the first after the held-key
    // row.
    const Case cases[] = {
        {"closed right after the hello", false},
        {"closed while the key request is held", true},
        {"closed right after the hello, again", false},
    };
    ::testing::internal::CaptureStdout();
    run_async(
        [&]() -> asio::awaitable<void> {
            const std::uint16_t port = co_await open_endpoint(config_with(std::nullopt, true));
            CO_ASSERT(port != 0);
            // Returns whether the whole hello was written, so callers can CO_ASSERT on it.
            const auto send_hello = [](Client& c, const std::string& bytes) -> asio::awaitable<bool> {
                co_return (co_await c.send->write_all(
                               {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
                    .has_value();
            };
            auto watcher = co_await connect(port);
            CO_ASSERT(watcher.has_value());
            CO_ASSERT(co_await send_hello(*watcher, frame(hello_text(unauth("Watcher"), std::nullopt))));
            CO_ASSERT((co_await until_world(*watcher)).world);

            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                auto ghost = co_await connect(port);
                CO_ASSERT(ghost.has_value());
                // The hold is set before the hello, so the server's key request for this proof
                // stays pending.
                if (c.hold_key) {
                    RouteSwitch held;
                    held.hold = true;
                    service_.set_switch(Route::JwtPubkey, held);
                }
                // A proof is announced with the proof's display name, so the ghost's id is found
                // by "Bo" in the token row and by "Ghost" otherwise.
                const std::string name = c.hold_key ? kBo.name_on_platform : "Ghost";
                // Built outside the co_await: GCC 12 mishandles temporaries of a conditional there.
                multiplayer::JwtOrUnauth authentication = unauth(name);
                if (c.hold_key) authentication = jwt(proof());
                const std::string bytes = frame(hello_text(std::move(authentication), std::nullopt));
                CO_ASSERT(co_await send_hello(*ghost, bytes));
                if (c.hold_key) {
                    // Polls up to 2000 × 5 ms = 10 s until the double holds the server's key
                    // request.
                    for (int i = 0; i < 2000 && service_.held_count() == 0; ++i)
                        co_await pause(std::chrono::milliseconds(5));
                    CO_ASSERT(service_.held_count() == 1u);
                }
                ghost->session->close(0, "");
                if (c.hold_key) {
                    // The client's connection ends once the server has acknowledged the close.
                    const auto connection = net::detail::session_connection(*ghost->session);
                    for (int i = 0; i < 2000 && connection->is_open(); ++i)
                        co_await pause(std::chrono::milliseconds(5));
                    CO_ASSERT(!connection->is_open());
                    // Restores the normal key route for later rows, then lets the held request
                    // answer.
                    service_.set_switch(Route::JwtPubkey, RouteSwitch{});
                    service_.release_held();
                }

                // The watcher hears the ghost join and leave; an announcement of its leaving that came
                // first would leave it listed for good.
                std::vector<std::pair<bool, Uuid>> heard; // true: joined
                std::optional<Uuid> ghost_id;
                const auto left = [&] {
                    return ghost_id && std::any_of(heard.begin(), heard.end(), [&](const auto& h) {
                               return !h.first && h.second == *ghost_id;
                           });
                };
                while (!left()) {
                    auto text = co_await watcher->reader->read_message();
                    CO_ASSERT(text.has_value());
                    auto msg = multiplayer::decode_game_msg_to_client(*text);
                    auto* meta = msg ? std::get_if<multiplayer::GameMsgToClient::Meta>(&msg->value) : nullptr;
                    if (meta == nullptr) continue;
                    if (auto* came = std::get_if<multiplayer::MetaToClient::PlayerJoined>(&meta->msg.value)) {
                        heard.emplace_back(true, came->id);
                        if (came->info.name_on_platform == name) ghost_id = came->id;
                    } else if (auto* gone =
                                   std::get_if<multiplayer::MetaToClient::PlayerLeft>(&meta->msg.value)) {
                        heard.emplace_back(false, gone->id);
                    }
                }
                // Positions of the ghost's joining and leaving in the watcher's announcements.
                const auto joined_at =
                    std::find(heard.begin(), heard.end(), std::pair{true, *ghost_id}) - heard.begin();
                const auto left_at =
                    std::find(heard.begin(), heard.end(), std::pair{false, *ghost_id}) - heard.begin();
                EXPECT_LT(joined_at, left_at) << "the ghost's leaving was announced before its joining";

                // A newcomer is told of the watcher alone, then of itself.
                auto checker = co_await connect(port);
                CO_ASSERT(checker.has_value());
                CO_ASSERT(co_await send_hello(*checker, frame(hello_text(unauth("Checker"), std::nullopt))));
                const Heard present = co_await until_world(*checker);
                std::vector<std::string> names;
                for (const auto& joined : present.joined)
                    names.push_back(joined.info.name_on_platform);
                // The newcomer hears no ghost, so the closed player left nothing listed.
                EXPECT_EQ(names, (std::vector<std::string>{"Watcher", "Checker"}));
                checker->session->close(0, "");
                // The checker's leaving, heard by the watcher, ends the row.
                std::optional<Uuid> checker_id;
                for (const auto& joined : present.joined) {
                    if (joined.info.name_on_platform == "Checker") checker_id = joined.id;
                }
                CO_ASSERT(checker_id.has_value());
                // Waits until the checker's leaving is announced, so the next row starts with only
                // the watcher present.
                for (;;) {
                    auto text = co_await watcher->reader->read_message();
                    CO_ASSERT(text.has_value());
                    auto msg = multiplayer::decode_game_msg_to_client(*text);
                    auto* meta = msg ? std::get_if<multiplayer::GameMsgToClient::Meta>(&msg->value) : nullptr;
                    if (meta == nullptr) continue;
                    auto* gone = std::get_if<multiplayer::MetaToClient::PlayerLeft>(&meta->msg.value);
                    if (gone && gone->id == *checker_id) break;
                }
            }
            endpoint_cancel_.cancel();
        },
        std::chrono::seconds(60));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The last removal leaves one client, the watcher, and it follows the last "Added client."
    // line.
    EXPECT_NE(out.rfind("Removed client. Client count: 1\n"), std::string::npos) << out;
    EXPECT_GT(out.rfind("Removed client. Client count: 1\n"), out.rfind("Added client.")) << out;
}

} // namespace
} // namespace quarvane::server
