// The joining client against a scripted game server on loopback: what it sends, where the server's
// frames go, and every way the connection ends, with the waits shortened.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/json/json.h"
#include "core/client/typed_address.h"
#include "core/multiplayer/game_hello.h"
#include "core/net/ed25519.h"
#include "core/online/account_requests.h"
#include "core/online/tokens.h"
#include "tests/client/client_rig.h"
#include "tests/client/game_server_double.h"
#include "tests/client/stdout_watch.h"
#include "tests/doubles/account_service/account_service_double.h"

namespace quarvane::client {
namespace {

using namespace std::chrono_literals;
using front_state::FrontEvent;
using online::testing::AccountServiceDouble;
using online::testing::Route;
using online::testing::RouteSwitch;
using online::testing::ScopedEndpoints;
using testing::ClientRig;
using testing::GameServerDouble;
using testing::GameServerScript;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A keep-alive frame exactly as the server double records it: a JSON string with its quotes.
constexpr const char* kPulse = "\"KeepAlivePulse\"";

// Wraps the typed text unchanged as a URL target; the client itself turns typed text into a URL,
// as the stdout checks below show.
JoinTarget address(std::string text) {
    return JoinTarget{JoinTarget::Url{std::move(text)}};
}

// Pulses go out on their own timer, so tests that count frames drop every frame equal to kPulse
// first. Taking the vector by value leaves the caller's copy intact.
std::vector<std::string> without_pulses(std::vector<std::string> frames) {
    std::erase(frames, std::string(kPulse));
    return frames;
}

// Collects only what is queued at that moment, without waiting; it stops at the first empty
// try_recv.
template <class T>
std::vector<T> drain(Receiver<T>& rx) {
    std::vector<T> out;
    while (auto v = rx.try_recv())
        out.push_back(std::move(*v));
    return out;
}

// Holds requests on a route; tests count them with held_count and free them with release_held.
RouteSwitch held() {
    RouteSwitch s;
    s.hold = true;
    return s;
}
// Answers a route with the given status instead of success.
RouteSwitch failing(int status) {
    RouteSwitch s;
    s.status = status;
    return s;
}

// The WebTransport code of a session's end as the server saw it.
std::optional<std::uint32_t> close_code(const GameServerDouble& server) {
    // Absent while the server has seen no close.
    auto info = server.close_info();
    if (!info) return std::nullopt;
    return info->webtransport_code();
}

TEST(ClientConnectionErrorText, NameWithThePayloadInParentheses) {
    using E = ClientConnectionError;
    // Expected texts are built with net::debug_string so they follow its format. Each nested
    // payload adds one more pair of parentheses, as SendError(StreamWrite(...)) shows.
    net::NetError refused = net::make_error(net::NetErrorKind::Refused, "status 404");
    struct Case {
        E error;
        std::string text;
    };
    const Case cases[] = {
        {E{E::InvalidUrl{net::UrlParseError::EmptyHost}}, "InvalidUrl(EmptyHost)"},
        {E{E::InvalidUrl{net::UrlParseError::RelativeUrlWithoutBase}}, "InvalidUrl(RelativeUrlWithoutBase)"},
        {E{E::InvalidServerUuid{"invalid length"}}, "InvalidServerUuid(invalid length)"},
        {E{E::ClientError{refused}}, "ClientError(" + net::debug_string(refused) + ")"},
        {E{E::SessionError{refused}}, "SessionError(" + net::debug_string(refused) + ")"},
        {E{E::SendError{net::WtMessageWriteError{net::WtMessageWriteError::StreamWrite{refused}}}},
         "SendError(StreamWrite(" + net::debug_string(refused) + "))"},
        {E{E::RecvError{net::WtMessageReadError{net::WtMessageReadError::Io{refused}}}},
         "RecvError(Io(" + net::debug_string(refused) + "))"},
        {E{E::NoResponseFromMatchServerRequest{}}, "NoResponseFromMatchServerRequest"},
        {E{E::CancelledWhileWaitingOnMatchesServerResponse{}},
         "CancelledWhileWaitingOnMatchesServerResponse"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.text(), c.text);
}

// What the client connects to for what the player typed: a scheme and the game's port where the
// text gives none.
TEST(TypedAddress, TakesHttpsAndTheGamePortWhereTheTextGivesNone) {
    // Pins the default port so the 8431 literals in the table stay in step with it.
    static_assert(kDefaultGamePort == 8431);
    struct Case {
        const char* typed;
        const char* url;
    };
    // Surrounding spaces and newlines are dropped and a scheme's letter case is kept. The port
    // goes after user info and after IPv6 brackets. An explicit port or an http scheme is left
    // alone. Text with no host, or only spaces, gives back no more than it had.
    const Case cases[] = {
        {"127.0.0.1:8431", "https://127.0.0.1:8431"},
        {"127.0.0.1", "https://127.0.0.1:8431"},
        {"  10.0.0.5:9000\n", "https://10.0.0.5:9000"},
        {"localhost:9000", "https://localhost:9000"},
        {"game.example.org", "https://game.example.org:8431"},
        {"game.example.org/lobby?x=1", "https://game.example.org:8431/lobby?x=1"},
        {"[::1]", "https://[::1]:8431"},
        {"[::1]:9000", "https://[::1]:9000"},
        {"https://h", "https://h:8431"},
        {"HTTPS://h/", "HTTPS://h:8431/"},
        {"https://h:443", "https://h:443"},
        {"https://ann@h", "https://ann@h:8431"},
        {"https://[::1]", "https://[::1]:8431"},
        {"http://h", "http://h"},
        {"https://", "https://"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(typed_server_url(c.typed), c.url) << '"' << c.typed << '"';
}

// What the player reads after a join that could not be made: what went wrong and what to check, in
// at most four short lines (what the player typed, in quotes, aside) and without the error's own form,
// which goes to standard error instead.
void expect_readable(const std::string& text, const std::string& context) {
    // None of the error's debug forms may leak into the player's text.
    for (const char* raw : {"InvalidUrl(", "ClientError(", "SessionError(", "Resolve(", "ConnectionClosed",
                            "HandshakeTimeout", "InvalidServerUuid(", "NoResponseFromMatchServerRequest"})
        EXPECT_THAT(text, Not(HasSubstr(raw))) << context;
    std::size_t lines = 0;
    // The loop runs while start <= size, so an empty text counts as one line and a trailing
    // newline adds an empty last line. For ab\ncd, the first find gives 2 and the second gives
    // npos, which min turns into 5: two lines.
    for (std::size_t start = 0; start <= text.size(); ++lines) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        // Drops only the span from the first quote to the last, so the 64-character limit applies
        // to the words around the typed address.
        if (const auto open = line.find('"'); open != std::string::npos)
            line.erase(open, line.rfind('"') - open + 1);
        EXPECT_LE(line.size(), 64u) << context << ": a long line shrinks the message box's text";
        start = end + 1;
    }
    EXPECT_LE(lines, 4u) << context;
}

// Whatever the player types ends in a connection or in a text saying what to check, never in a fault;
// the error itself goes to standard error. Nothing answers on a port bound here and left silent; a
// name under the reserved .invalid domain is never found, without any network.
TEST(TypedAddress, EndsWithWhatToCheckAndTheErrorOnStandardError) {
    // Binding port 0 takes a free loopback port. A plain UDP socket never answers a handshake, so
    // the attempt there runs until its time limit.
    asio::io_context io;
    asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::string silent_place = "127.0.0.1:" + std::to_string(silent.local_endpoint().port());
    // Seventy characters, longer than the 40 the message shows before its ellipsis.
    const std::string long_host(70, 'a');
    struct Case {
        std::string typed;
        std::string shown; // whole lines of the player's text
        std::string error; // the start of the error's text on standard error
    };
    const Case cases[] = {
        {"", "No address was typed.", "InvalidUrl(RelativeUrlWithoutBase)"},
        {"   ", "Type the host's address and port, such as 192.168.1.20:8431.",
         "InvalidUrl(RelativeUrlWithoutBase)"},
        {"localhost:99999", "The address \"localhost:99999\" has a port that is not valid.",
         "InvalidUrl(InvalidPort)"},
        {" 256.0.0.1:8431\n", "The address \"256.0.0.1:8431\" is not a valid IP address.",
         "InvalidUrl(InvalidIpv4Address)"},
        {"http://127.0.0.1:8431",
         "The address \"http://127.0.0.1:8431\" is not an address the game can join.",
         "ClientError(InvalidUrl("},
        {"https://", "The address \"https://\" names no host.", "InvalidUrl(EmptyHost)"},
        {"https://[::1", "An IPv6 address is written in square brackets,", "InvalidUrl(InvalidIpv6Address)"},
        {"https://256.0.0.1", "An IP address is four numbers from 0 to 255 with dots between",
         "InvalidUrl(InvalidIpv4Address)"},
        {"https://a b", "The address \"https://a b\" has a sign that host names cannot",
         "InvalidUrl(InvalidDomainCharacter)"},
        {"https://h:65536", "at most 65535, such as 8431.", "InvalidUrl(InvalidPort)"},
        {"https://xn--a.invalid", "The address \"https://xn--a.invalid\" has a host name that is not valid.",
         "InvalidUrl(IdnaError)"},
        // A long text is cut in the message, not shrunk with it.
        {long_host + ":99999",
         "The address \"" + std::string(40, 'a') + "...\" has a port that is not valid.",
         "InvalidUrl(InvalidPort)"},
        {"quarvane-test.invalid", "\"quarvane-test.invalid\" was not found.", "ClientError(Resolve("},
        {silent_place,
         "Could not reach the game server at " + silent_place +
             ":\nnothing answered. Check that the game is hosted and still",
         "ClientError(ConnectionClosed(HandshakeTimeout"},
    };
    ::testing::internal::CaptureStdout();
    // Lets each error line be awaited as it is written, before the rigs are joined.
    testing::StdoutWatch err(2);
    // All at once: the silent port keeps its attempt waiting for the handshake's whole time limit.
    std::vector<ClientRig> rigs;
    // Every rig starts before any join, so the silent port's handshake wait overlaps the other
    // cases instead of adding to them.
    for (const auto& c : cases)
        rigs.push_back(ClientRig::start(address(c.typed), testing::unauthenticated()));
    for (std::size_t i = 0; i < rigs.size(); ++i) {
        const Case& c = cases[i];
        // An unexpected result means the thread ended abnormally; each typed text must instead end
        // normally with a text for the player.
        auto result = rigs[i].join();
        ASSERT_TRUE(result) << c.typed << ": " << result.error();
        ASSERT_TRUE(result->has_value()) << c.typed;
        const std::string& text = **result;
        // Padding both sides with newlines means shown must match whole lines, not part of one.
        EXPECT_THAT("\n" + text + "\n", HasSubstr("\n" + c.shown + "\n")) << c.typed;
        expect_readable(text, c.typed);
        EXPECT_TRUE(err.wait_for("Failed to join the game server: " + c.error)) << c.typed;
    }
    // The watch is stopped and stdout's capture ended only after every join, since the rigs write
    // while they run.
    err.stop();
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const auto& c : cases)
        EXPECT_THAT(out, HasSubstr("parsing url from: '" + typed_server_url(c.typed) + "'...\n"));
}

// The failures that typing cannot bring about, each said in words: a connection that a peer ended, a
// transport failure, and the listing road's own ends.
TEST(ConnectionFailureText, SaysWhatWentWrongAndWhatToCheck) {
    using E = ClientConnectionError;
    // named carries no port, so its expected texts show 8431 added; texts for listed never name a
    // host.
    const JoinTarget named = address("game.example.org");
    const JoinTarget listed{JoinTarget::ListingUuid{"10000000-0000-4000-8000-000000000001"}};
    // Only the close kind varies between these errors; the code and the empty reason stay fixed.
    const auto closed = [](net::CloseKind kind) {
        return net::closed_error(net::CloseInfo{kind, 0x10c, ""});
    };
    struct Case {
        E error;
        JoinTarget target;
        std::string shown; // whole lines of the text
    };
    // The same failure reads differently by target: a listing target speaks of the listed game's
    // address, a URL target of its host and port. Timeouts and idle closes say nothing answered. A
    // Tls failure or a peer's transport close says something answered wrongly. Internal and
    // Resolve failures give only the first line.
    const Case cases[] = {
        {E{E::ClientError{net::make_error(net::NetErrorKind::TimedOut, "handshake")}}, named,
         "Could not reach the game server at game.example.org:8431:\nnothing answered. Check that the game "
         "is hosted and still"},
        {E{E::ClientError{closed(net::CloseKind::IdleTimeout)}}, address("https://[::1]:9000"),
         "Could not reach the game server at [::1]:9000:\nnothing answered. Check that the game is hosted "
         "and still"},
        {E{E::ClientError{net::make_error(net::NetErrorKind::Tls, "handshake failed")}}, named,
         "something answered, but not as a game server does."},
        {E{E::ClientError{net::make_error(net::NetErrorKind::Refused, "status 404")}}, named,
         "Check that this is the address and port the host gave."},
        {E{E::ClientError{closed(net::CloseKind::PeerTransport)}}, address("10.0.0.5:9000"),
         "Could not reach the game server at 10.0.0.5:9000:\nsomething answered, but not as a game server "
         "does."},
        {E{E::ClientError{net::make_error(net::NetErrorKind::Internal, "ngtcp2")}}, named,
         "Could not reach the game server at game.example.org:8431."},
        {E{E::ClientError{closed(net::CloseKind::HandshakeTimeout)}}, listed,
         "Could not reach the game server at the listed game's address:\nnothing answered. Check that the "
         "game is hosted and still"},
        {E{E::ClientError{net::make_error(net::NetErrorKind::Resolve, "Host not found")}}, listed,
         "Could not reach the game server at the listed game's address."},
        {E{E::SessionError{closed(net::CloseKind::PeerApplication)}}, named,
         "failing, ask the host to restart the game."},
        {E{E::InvalidUrl{net::UrlParseError::EmptyHost}}, listed,
         "Could not reach the game server at the listed game's address."},
        {E{E::InvalidServerUuid{"invalid length"}}, listed, "The chosen game's listing could not be read."},
        {E{E::ListingsReaderClient{}}, listed, "Could not reach the listing service."},
        {E{E::NoResponseFromMatchServerRequest{}}, listed,
         "The listing service gave no address for this game in time."},
        {E{E::CancelledWhileWaitingOnMatchesServerResponse{}}, listed, "Joining was cancelled."},
        {E{E::RecvError{
             net::WtMessageReadError{net::WtMessageReadError::Io{closed(net::CloseKind::Failed)}}}},
         named, *connection_end_text(ConnectionEnd::Lost)},
    };
    for (const auto& c : cases) {
        const std::string text = connection_failure_text(c.error, c.target);
        EXPECT_THAT("\n" + text + "\n", HasSubstr("\n" + c.shown + "\n")) << c.error.text();
        expect_readable(text, c.error.text());
    }
}

// Each test gets its own account service double. endpoints_ is built from accounts_, so accounts_
// must stay declared first, because members are constructed in declaration order.
class JoinedGame : public ::testing::Test {
protected:
    JoinedGame() : endpoints_(accounts_.endpoints()) {}

    // Mints a login token from the account double for a fixed user.
    std::string login_token() const {
        return accounts_.mint_login(online::AuthProvider{online::AuthProvider::Itch{5}},
                                    online::UserDisplayInfo{"Ada", online::UserPlatform::Itch, ""});
    }
    // The hello the server received, read back.
    static multiplayer::GameHelloV1 hello_of(const GameServerDouble& server) {
        // Returns a default hello when no frame arrived and records a failure when the first frame
        // does not parse. std::get throws if the parsed hello is not V1.
        const auto frames = server.frames();
        if (frames.empty()) return {};
        auto hello = multiplayer::read_hello_json(frames.front());
        if (!hello) {
            ADD_FAILURE() << "the first frame is no hello: " << frames.front();
            return {};
        }
        return std::get<multiplayer::VersionedGameHello::V1>(hello->value).hello;
    }
    // True once the server has recorded at least count frames.
    bool wait_frames(const GameServerDouble& server, std::size_t count) const {
        return server.wait_for_frames([count](const auto& f) { return f.size() >= count; });
    }

    AccountServiceDouble accounts_;
    ScopedEndpoints endpoints_;
};

TEST_F(JoinedGame, UnauthenticatedHelloCarriesTheNameAndThePassword) {
    // Each run uses a fresh server. The password appears in the hello's JSON, and an absent one is
    // written as null rather than left out.
    const std::optional<std::string> passwords[] = {std::nullopt, std::string("hunter2")};
    for (const auto& password : passwords) {
        GameServerDouble server;
        auto rig = ClientRig::start(address(server.url()), testing::unauthenticated("Zed"), password);
        ASSERT_TRUE(wait_frames(server, 1));
        const auto hello = hello_of(server);
        EXPECT_EQ(hello.authentication, testing::unauthenticated("Zed"));
        if (password) {
            ASSERT_TRUE(hello.password_to_join);
            EXPECT_EQ(hello.password_to_join->text, *password);
            EXPECT_THAT(server.frames().front(), HasSubstr("\"password_to_join\":\"hunter2\""));
        } else {
            EXPECT_THAT(server.frames().front(), HasSubstr("\"password_to_join\":null"));
        }
        // Cancelling is a plain leave: the thread returns no error text.
        rig.cancel.cancel();
        auto result = rig.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
    }
    // Unauthenticated joins make no request to the account service.
    EXPECT_TRUE(accounts_.requests().empty());
}

TEST_F(JoinedGame, LoggedInHelloCarriesAProofNotTheLoginToken) {
    GameServerDouble server;
    const std::string token = login_token();
    auto rig = ClientRig::start(address(server.url()), testing::logged_in(token));
    ASSERT_TRUE(wait_frames(server, 1));
    const auto hello = hello_of(server);
    const auto* jwt = std::get_if<multiplayer::JwtOrUnauth::Jwt>(&hello.authentication.value);
    ASSERT_NE(jwt, nullptr);
    // The hello must not carry the login token. It must carry a JWT that verifies against the
    // account double's public key at the double's own clock and yields a peer ownership proof,
    // obtained with exactly one POST to the proof path.
    EXPECT_NE(jwt->token.text, token);
    EXPECT_THAT(server.frames().front(), ::testing::Not(HasSubstr(token)));

    const auto key = net::Ed25519PublicKey::from_pem(accounts_.key().public_key_pem());
    ASSERT_TRUE(key);
    auto content = online::validate_token(jwt->token.text, *key,
                                          online::UnixTime{static_cast<std::int64_t>(accounts_.now()), 0});
    ASSERT_TRUE(content) << content.error().debug();
    EXPECT_TRUE(std::move(*content).into_peer_ownership_proof().has_value());

    const auto requests = accounts_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, online::kMintProofPath);
    rig.cancel.cancel();
    EXPECT_TRUE(rig.join());
}

TEST_F(JoinedGame, PulsesComeAtOnceAndThenAgain) {
    GameServerDouble server;
    auto timings = testing::fast_timings();
    // With 30 ms pulses the second pulse comes quickly; the first follows the hello straight away.
    timings.keep_alive = 30ms;
    auto rig = ClientRig::start(address(server.url()), testing::unauthenticated(), std::nullopt, timings);
    ASSERT_TRUE(wait_frames(server, 3));
    const auto frames = server.frames();
    EXPECT_THAT(frames[0], StartsWith("{\"V1\""));
    EXPECT_EQ(frames[1], kPulse);
    EXPECT_EQ(frames[2], kPulse);
    rig.cancel.cancel();
    EXPECT_TRUE(rig.join());
}

TEST_F(JoinedGame, EditsLeaveAsFramesButALoadNever) {
    GameServerDouble server;
    auto rig = ClientRig::start(address(server.url()), testing::unauthenticated());
    ASSERT_TRUE(wait_frames(server, 1));
    const auto mill = testing::test_protos()->protos.front();
    // Captured before the Load is queued: the client may refuse it at once.
    ::testing::internal::CaptureStderr();
    rig.queue->send(sim::SimControlMsg::DemolishBuilding{{1, 2}});
    rig.queue->send(sim::SimControlMsg::Load{});
    rig.queue->send(sim::SimControlMsg::PlaceBuilding{mill, {3, 4}, 1, true});
    rig.queue->send(sim::SimControlMsg::SetTimeScale{2});
    // Waits for the hello plus three edits. The Load sent second must never appear, so the edits
    // fill frames 1 to 3 in the order they were queued.
    const bool arrived = server.wait_for_frames([](const auto& f) { return without_pulses(f).size() >= 4; });
    rig.cancel.cancel();
    // Results are stored and stderr's capture ended before any ASSERT, because a failing ASSERT
    // returns at once and would leave the capture running.
    const bool joined = rig.join().has_value();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived) << err;
    ASSERT_TRUE(joined) << err;
    EXPECT_THAT(err,
                HasSubstr("ControlEvent::Load originated from client during a multiplayer session, wtf?\n"));
    const auto frames = without_pulses(server.frames());
    ASSERT_EQ(frames.size(), 4u) << err;
    EXPECT_EQ(frames[1], R"({"Control":{"DemolishBuilding":{"x":1,"y":2}}})");
    // The placement's last field, true here, is not written into the frame.
    EXPECT_EQ(frames[2], R"({"Control":{"PlaceBuilding":["industrial/mill.bldg.json",{"x":3,"y":4},1]}})");
    EXPECT_EQ(frames[3], R"({"Control":{"SetTimeScale":2}})");
}

// The script mixes frames for each destination with a pulse, a ChatMsg that is only printed, and a
// prototype the client lacks. A malformed [1,2] sits between two queries; it is logged and
// skipped, and the later frames still arrive.
TEST_F(JoinedGame, ServerFramesReachTheirDestinationsInOrder) {
    GameServerScript script;
    script.after_hello = {
        kPulse,
        R"({"Meta":{"ChatMsg":"hi"}})",
        R"({"SimUpdate":{"PlaceBuilding":["industrial/mill.bldg.json",{"x":1,"y":2},3,true,false]}})",
        R"({"SimUpdate":{"PlaceBuilding":["modded/tower.bldg.json",{"x":1,"y":2},0,true,true]}})",
        R"({"SimUpdate":{"AbandonState":[{"x":1,"y":2},true]}})",
        R"({"SimUpdate":{"QueriedEconInfo":[[1,2],[[],[],0]]}})",
        R"({"SimUpdate":{"QueriedTrafficInfo":[[1,2],[1,0,0,0,0,0,0,0,0]]}})",
        R"({"SimUpdate":{"QueriedUtilInfo":[[1,2],[{},{}]]}})",
        R"({"SimUpdate":{"QueriedPathsThru":[[1,2],[[],[]]]}})",
        R"({"SimUpdate":{"QueriedPathsEnd":[[1,2],[[],[]]]}})",
        R"({"SimUpdate":{"QueriedReachable":[[1,2],"Passenger",[[]]]}})",
        R"([1,2])",
        R"({"SimUpdate":{"QueriedReachable":[[1,2],"Freight",[[]]]}})",
        R"({"SimUpdate":"FreezeAbandons"})",
        R"({"SimUpdate":"ThawAbandons"})",
        R"({"InfoUpdate":{"Pollution":[{"x":3,"y":-4},-12]}})",
        R"({"Replication":{"TreasuryBalanceUpdate":-3}})",
        R"({"InitialFront":{"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},)"
        R"("treasury_balance":5,"seed":[]}})",
    };
    GameServerDouble server(script);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto rig = ClientRig::start(address(server.url()), testing::unauthenticated());
    std::vector<std::size_t> tags;
    // Eleven events in all: the local port and the ten event-producing frames, each wait allowed
    // 20 s.
    while (tags.size() < 11) {
        auto event = rig.events.recv_for(20s);
        ASSERT_TRUE(event) << "events so far: " << tags.size();
        tags.push_back(event->tag());
    }
    rig.cancel.cancel();
    ASSERT_TRUE(rig.join());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    // The local port first, then the events in the frames' order; the pulse reaches nothing.
    EXPECT_EQ(tags, (std::vector<std::size_t>{5, 2, 6, 7, 8, 9, 10, 11, 12, 3, 1}));
    // Nothing beyond those eleven events may have arrived.
    EXPECT_TRUE(drain(rig.events).empty());

    std::vector<std::size_t> outputs;
    for (const auto& o : drain(rig.outputs))
        outputs.push_back(o.value.index());
    // PlaceBuilding, AbandonState, FreezeAbandons, ThawAbandons; the unknown prototype is skipped.
    EXPECT_EQ(outputs, (std::vector<std::size_t>{0, 1, 8, 9}));
    // The Pollution update is the only info frame.
    EXPECT_EQ(drain(rig.infos).size(), 1u);
    // The unknown prototype is named on stderr, while the decode failure and the chat message go
    // to stdout.
    EXPECT_THAT(err, HasSubstr("modded/tower.bldg.json"));
    EXPECT_THAT(out, HasSubstr("Can't deserialize JSON. Content: [1,2], Error: "));
    EXPECT_THAT(out, HasSubstr("failed to decode GameMsgToClient: \"[1,2]\"\n"));
    EXPECT_THAT(out, HasSubstr("meta: ChatMsg(\"hi\")\n"));
}

// A destination dropped while the game is torn down loses its frames; the others still arrive.
TEST_F(JoinedGame, AFrameForAGoneDestinationIsDroppedAndTheLoopGoesOn) {
    GameServerDouble server;
    auto rig = ClientRig::start(address(server.url()), testing::unauthenticated());
    // Waiting for the local port ensures the thread is running before the outputs receiver is
    // dropped in the block below.
    ASSERT_TRUE(rig.local_port());
    { auto gone = std::move(rig.outputs); }
    ASSERT_TRUE(wait_frames(server, 1));
    // FreezeAbandons is meant for the dropped outputs receiver. The Replication after it must
    // still reach the events as tag 3, and the thread must end without an error.
    server.send(R"({"SimUpdate":"FreezeAbandons"})");
    server.send(R"({"Replication":{"TreasuryBalanceUpdate":-3}})");
    auto event = rig.events.recv_for(20s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->tag(), 3u);
    rig.cancel.cancel();
    auto result = rig.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
}

// The server's ways of ending the connection, before any frame of its own and after one, and what the
// joined game says then. The client closes its side with its own code whatever the end.
TEST_F(JoinedGame, TheServerEndingTheConnectionEndsTheGameSayingHow) {
    const std::string refused = *connection_end_text(ConnectionEnd::NotAdmitted);
    const std::string closed = *connection_end_text(ConnectionEnd::ClosedByServer);
    const std::string lost = *connection_end_text(ConnectionEnd::Lost);
    const std::string host_left = *connection_end_text(ConnectionEnd::HostLeft);
    struct Case {
        const char* what;
        std::vector<std::string> frames;
        // Closes the session with this code once the frames are out; none: finishes the stream only.
        std::optional<std::uint32_t> close;
        std::string end_text;
    };
    const std::string frame = R"({"Replication":{"TreasuryBalanceUpdate":-3}})";
    // From the table: a finished stream means Lost whenever it comes. A close at once is
    // NotAdmitted for code 2 and for code 7. Code 2 after a frame is ClosedByServer, and code 0 is
    // HostLeft either way.
    const Case cases[] = {
        {"stream finished at once", {}, std::nullopt, lost},
        {"stream finished after a frame", {frame}, std::nullopt, lost},
        {"refused: closed with the refusal's code at once", {}, 2, refused},
        {"closed with another code at once", {}, 7, refused},
        {"dropped after a frame", {frame}, 2, closed},
        {"the game ended (code 0) at once", {}, 0, host_left},
        {"the game ended (code 0) after a frame", {frame}, 0, host_left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameServerScript script;
        script.after_hello = c.frames;
        // Only the cases without a close code finish the stream once their script is out.
        script.finish_after_script = !c.close;
        GameServerDouble server(script);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        auto rig = ClientRig::start(address(server.url()), testing::unauthenticated());
        if (c.close) {
            ASSERT_TRUE(wait_frames(server, 1));
            // Skips other events, such as the local port, until the Replication (tag 3) has
            // arrived.
            if (!c.frames.empty()) {
                // The frame has reached the game before the close goes.
                bool delivered = false;
                while (!delivered) {
                    auto event = rig.events.recv_for(20s);
                    ASSERT_TRUE(event);
                    delivered = event->tag() == 3;
                }
            }
            server.close_session(*c.close);
        }
        // No cancel is sent here: the server's end alone must make the thread return.
        auto result = rig.join();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.end_text);
        EXPECT_THAT(err, HasSubstr("Failed to get server message: "));
        EXPECT_THAT(out, HasSubstr("CLOSING CONNECTION SCOPE\n"));
        ASSERT_TRUE(server.wait_closed());
        // When the server only finished its stream, the session close it sees is the client's own,
        // with code 2.
        if (!c.close) {
            EXPECT_EQ(close_code(server), 2u);
            // The frame before the end was delivered.
            std::size_t replications = 0;
            // Each scripted frame must have been delivered once before the end.
            for (const auto& e : drain(rig.events))
                replications += e.tag() == 3;
            EXPECT_EQ(replications, c.frames.size());
        }
    }
}

TEST(ConnectionEndText, EveryEndButLeavingSaysWhatHappened) {
    // Leaving by choice has no text to show.
    EXPECT_EQ(connection_end_text(ConnectionEnd::Left), std::nullopt);
    std::set<std::string> texts;
    for (ConnectionEnd end : {ConnectionEnd::NotAdmitted, ConnectionEnd::ClosedByServer,
                              ConnectionEnd::HostLeft, ConnectionEnd::NoAnswer, ConnectionEnd::Lost}) {
        const auto text = connection_end_text(end);
        ASSERT_TRUE(text);
        // No end may fall back to the generic engine-exit message.
        EXPECT_NE(*text, "Sim engine exited without error, but exited before it was expected to.");
        texts.insert(*text);
    }
    // Five texts in the set means no two ends share one.
    EXPECT_EQ(texts.size(), 5u) << "each end its own text";
    EXPECT_EQ(connection_end_text(ConnectionEnd::HostLeft), "The host left the game.");
}

// An address typed as players share it, without a scheme, joins.
TEST_F(JoinedGame, AnAddressWithoutItsSchemeJoins) {
    GameServerDouble server;
    ::testing::internal::CaptureStdout();
    // Only host and port, with no scheme; stdout must show the https URL the client built.
    auto rig =
        ClientRig::start(address("127.0.0.1:" + std::to_string(server.port())), testing::unauthenticated());
    const bool hello = wait_frames(server, 1);
    rig.cancel.cancel();
    auto result = rig.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(hello);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_THAT(out, HasSubstr("spawning connection to https://127.0.0.1:" + std::to_string(server.port())));
}

TEST_F(JoinedGame, TheControlQueueClosingClosesTheSession) {
    GameServerDouble server;
    ::testing::internal::CaptureStdout();
    auto rig = ClientRig::start(address(server.url()), testing::unauthenticated());
    ASSERT_TRUE(wait_frames(server, 1));
    // Dropping the only sender ends the control queue.
    rig.queue.reset();
    auto result = rig.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_THAT(out, HasSubstr("CLOSING CONTROL EVENT SENDER\n"));
    // Closing the queue also cancels the shared token.
    EXPECT_TRUE(rig.cancel.is_cancelled());
    ASSERT_TRUE(server.wait_closed());
    // The client closes the session with its own code, 2.
    EXPECT_EQ(close_code(server), 2u);
}

TEST_F(JoinedGame, AFailedHelloStillStartsTheCompanionsAndTheReceiveLoop) {
    // The proof is held until the server has closed the session, so the hello meets a closed stream.
    accounts_.set_switch(Route::MintProof, held());
    GameServerDouble server;
    ::testing::internal::CaptureStderr();
    auto rig = ClientRig::start(address(server.url()), testing::logged_in(login_token()));
    ASSERT_TRUE(server.wait_for_sessions(1));
    // Polls every 2 ms, for up to 20 s, until the proof request is held, so the close below lands
    // while the client waits on it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (accounts_.held_count() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(accounts_.held_count(), 1u);
    // Code 7 at once, which the ends table maps to NotAdmitted.
    server.close_session(7);
    ASSERT_TRUE(server.wait_closed());
    // The proof is released only after the close, so the hello meets a closed stream.
    accounts_.release_held();
    auto result = rig.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, connection_end_text(ConnectionEnd::NotAdmitted));
    EXPECT_THAT(err, HasSubstr("Failed to send hello: "));
    EXPECT_THAT(err, HasSubstr("Failed to get server message: "));
    // The failed hello means the server recorded no frame.
    EXPECT_TRUE(server.frames().empty());
}

TEST_F(JoinedGame, AFailedProofEndsTheThreadAbnormally) {
    // The proof request is answered with 500, so the thread ends abnormally, logs why, and never
    // sends a hello.
    accounts_.set_switch(Route::MintProof, failing(500));
    GameServerDouble server;
    ::testing::internal::CaptureStderr();
    auto rig = ClientRig::start(address(server.url()), testing::logged_in(login_token()));
    auto result = rig.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    EXPECT_THAT(err, HasSubstr("Failed to get peer ownership proof JWT: "));
    EXPECT_TRUE(server.frames().empty());
}

TEST_F(JoinedGame, AGoneEventReceiverEndsTheThreadAbnormally) {
    GameServerDouble server;
    ::testing::internal::CaptureStderr();
    // Passing false drops the events receiver inside start, before the thread runs; the thread
    // then ends abnormally before the server sees any session.
    auto rig = ClientRig::start(address(server.url()), testing::unauthenticated(), std::nullopt,
                                testing::fast_timings(), false);
    auto result = rig.join();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    EXPECT_EQ(server.sessions(), 0u);
}

// Each wait of the client gives way to the cancellation: leaving never waits on a silent peer.
TEST_F(JoinedGame, TeardownReturnsWhereverTheClientWaits) {
    // A server that never answers the handshake: a plain UDP socket.
    {
        asio::io_context io;
        asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
        testing::StdoutWatch watch;
        auto rig =
            ClientRig::start(address("https://127.0.0.1:" + std::to_string(silent.local_endpoint().port())),
                             testing::unauthenticated());
        // Cancels only once the connection attempt has visibly begun.
        ASSERT_TRUE(watch.wait_for("spawning connection to https://127.0.0.1:"));
        rig.cancel.cancel();
        // Bounds the wait at the 20 s default instead of blocking forever on join.
        ASSERT_TRUE(rig.wait_finished());
        watch.stop();
        auto result = rig.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
    }
    // A server that never grants the stream.
    {
        GameServerScript script;
        // With this setting the client waits for its stream: the watch sees the opening message
        // but never an opened one.
        script.peer_bidi_streams = 1;
        GameServerDouble server(script);
        testing::StdoutWatch watch;
        auto rig = ClientRig::start(address(server.url()), testing::unauthenticated());
        ASSERT_TRUE(watch.wait_for("connection opening bidirectional\n"));
        rig.cancel.cancel();
        ASSERT_TRUE(rig.wait_finished());
        watch.stop();
        const std::string out = watch.text();
        auto result = rig.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
        EXPECT_THAT(out, ::testing::Not(HasSubstr("opened bi")));
        EXPECT_THAT(out, HasSubstr("CLOSING CONNECTION SCOPE\n"));
        ASSERT_TRUE(server.wait_closed());
        // Even a cancel mid-handshake closes the session with the client's code 2.
        EXPECT_EQ(close_code(server), 2u) << net::debug_string(*server.close_info());
    }
    // An account service that never answers the proof request.
    {
        accounts_.set_switch(Route::MintProof, held());
        GameServerDouble server;
        auto rig = ClientRig::start(address(server.url()), testing::logged_in(login_token()));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (accounts_.held_count() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        // Exactly one proof request is held, so the cancel below lands during that wait.
        ASSERT_EQ(accounts_.held_count(), 1u);
        rig.cancel.cancel();
        ASSERT_TRUE(rig.wait_finished());
        auto result = rig.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
        ASSERT_TRUE(server.wait_closed());
        EXPECT_EQ(close_code(server), 2u);
        // No hello was sent, because the proof never came.
        EXPECT_TRUE(server.frames().empty());
        // Frees the held request before the block ends.
        accounts_.release_held();
    }
}

} // namespace
} // namespace quarvane::client
