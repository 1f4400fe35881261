// Joining through a matchmaking listing, against the local account and matchmaking services, with a
// listing published by a real listing publisher and the waits shortened.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include "core/online/listing_publisher.h"
#include "core/online/listings_reader.h"
#include "core/online/matches_messages.h"
#include "tests/client/client_rig.h"
#include "tests/client/game_server_double.h"
#include "tests/client/stdout_watch.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"

namespace quarvane::client {
namespace {

using namespace std::chrono_literals;
using online::testing::AccountServiceDouble;
using online::testing::MatchesPort;
using online::testing::MatchmakingServiceDouble;
using online::testing::MatchmakingSwitches;
using online::testing::ScopedEndpoints;
using testing::ClientRig;
using testing::GameServerDouble;
using ::testing::HasSubstr;
using testing::StdoutWatch;

// The UUID joined by tests that publish nothing, and the value `publish` returns when no listing
// appears.
constexpr const char* kSomeListing = "6f1c1a36-9c8e-4d0b-a2a4-0e5b3f9d7c21";

// Wraps the text as a listing-UUID target without checking it; parsing is left to the client.
JoinTarget listing(std::string text) {
    return JoinTarget{JoinTarget::ListingUuid{std::move(text)}};
}

// The search resumes one character after each match, so overlapping matches count: "aaa" contains
// "aa" twice.
std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The first datagram that reaches a plain UDP socket within the deadline.
std::optional<std::vector<std::uint8_t>> first_datagram(asio::ip::udp::socket& socket) {
    // Waits up to 20 s for the socket to be readable; a timeout or a poll error gives `nullopt`.
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 20'000) != 1) return std::nullopt;
    std::vector<std::uint8_t> bytes(2048);
    asio::ip::udp::endpoint from;
    const std::size_t n = socket.receive_from(asio::buffer(bytes), from);
    // Trims the 2048-byte buffer to the datagram's length.
    bytes.resize(n);
    return bytes;
}

class ListingRoad : public ::testing::Test {
protected:
    // `matches_` is built from `accounts_` and `endpoints_` from `matches_`, so the order in which
    // the members are declared matters.
    ListingRoad() : matches_(accounts_), endpoints_(matches_.endpoints()) {
        // Both ends are optional so that the destructor can drop this sender while keeping the
        // receiver.
        auto [tx, rx] = make_channel<online::SocketAddr>();
        holepunch_tx_.emplace(std::move(tx));
        holepunch_rx_.emplace(std::move(rx));
    }

    // The publisher's thread is detached: wait for it to let go of the hole-punch channel, so it is not
    // still winding down its runtime while the test program exits.
    ~ListingRoad() override {
        // Drops the publisher and then this sender; the receiver reports `Closed` only once no
        // sender remains. Timeouts and addresses still arriving just continue the loop.
        publisher_.reset();
        holepunch_tx_.reset();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto next = holepunch_rx_->recv_for(1s);
            if (!next && next.error() == RecvTimeoutError::Closed) return;
        }
        ADD_FAILURE() << "the listing publisher's thread never ended";
    }

    // The player's login token, used by the client under test and by the listings reader in
    // `publish`.
    std::string login_token() const {
        return accounts_.mint_login(online::AuthProvider{online::AuthProvider::Itch{5}},
                                    online::UserDisplayInfo{"Ada", online::UserPlatform::Itch, ""});
    }

    // Publishes a server listening on `port` and returns its listing's UUID as a reader sees it.
    std::string publish(std::uint16_t port) {
        const std::string token = accounts_.mint(online::TokenV1{
            accounts_.now(), online::TokenContent{online::TokenContent::GameServerPublishing{
                                 {online::AuthProvider{online::AuthProvider::Itch{9}}, 86400}}}});
        // The shortened timings make the publisher and the reader act within a fraction of a
        // second.
        publisher_.emplace(online::ListingPublisher::start(false, token, *holepunch_tx_,
                                                           online::ListingPublisherTimings{50ms, 200ms}));
        publisher_->publish(online::ListingPublishInfo{"Harbour", false, false, port});
        auto [tx, rx] = make_channel<online::ListingsReaderEvent>();
        // A separate reader, logged in as the player, watches for the published listing for up to
        // 20 s.
        auto reader = online::ListingsReaderClient::start(false, login_token(), tx, {50ms, 200ms});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = rx.recv_for(1s);
            // Timeouts and events other than `ListingsChanged` are skipped.
            if (!event) continue;
            if (auto* changed = std::get_if<online::ListingsReaderEvent::ListingsChanged>(&event->value)) {
                auto view = online::ListingsReaderClient::state(changed->listings);
                // The first key of a non-empty view; with one publisher this is the listing just
                // published.
                if (!view->empty()) return view->begin()->first.to_string();
            }
        }
        ADD_FAILURE() << "the listing never appeared";
        // Returning a well-formed UUID lets the calling test continue and fail on its own checks.
        return kSomeListing;
    }

    // The client's WantServerPunchout request as the service received it.
    std::optional<online::ListingsReaderMsgToServer::WantServerPunchout> punchout_request() const {
        std::optional<online::ListingsReaderMsgToServer::WantServerPunchout> found;
        // Rescans every frame received so far on each wake-up. The wait's result is ignored, so a
        // timeout simply leaves `found` empty.
        matches_.wait_for_frames([&](const auto& frames) {
            for (const auto& f : frames) {
                // Only frames that reached the reader port and decode as reader messages are
                // considered.
                if (f.port != MatchesPort::Reader) continue;
                auto msg = online::decode_listings_reader_msg_to_server(f.text);
                if (!msg) continue;
                if (auto* p =
                        std::get_if<online::ListingsReaderMsgToServer::WantServerPunchout>(&msg->value)) {
                    found = *p;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    AccountServiceDouble accounts_;
    MatchmakingServiceDouble matches_;
    ScopedEndpoints endpoints_;
    std::optional<Sender<online::SocketAddr>> holepunch_tx_;
    std::optional<Receiver<online::SocketAddr>> holepunch_rx_;
    std::optional<online::ListingPublisher> publisher_;
};

TEST_F(ListingRoad, AnUnparsableUuidEndsBeforeTheServiceIsContacted) {
    // Tried both without and with a login: the bad UUID is reported either way.
    for (auto auth : {testing::unauthenticated(), testing::logged_in(login_token())}) {
        // Watches file descriptor 2, stderr.
        StdoutWatch err(2);
        auto rig = ClientRig::start(listing("not-a-uuid"), auth);
        auto result = rig.join();
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->has_value());
        EXPECT_THAT(**result, ::testing::StartsWith("The chosen game's listing could not be read.\n"));
        EXPECT_TRUE(err.wait_for("Failed to join the game server: InvalidServerUuid("));
    }
    // Checked after both runs: the reader port never accepted a connection and no frame reached
    // the service.
    EXPECT_EQ(matches_.accepted(MatchesPort::Reader), 0u);
    EXPECT_TRUE(matches_.frames().empty());
}

TEST_F(ListingRoad, WithoutALoginTheThreadEndsAbnormally) {
    ::testing::internal::CaptureStderr();
    auto rig = ClientRig::start(listing(kSomeListing), testing::unauthenticated());
    auto result = rig.join();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Can't connect thru infra, because we don't have a JWT.\n"));
    EXPECT_FALSE(result);
    EXPECT_EQ(matches_.accepted(MatchesPort::Reader), 0u);
}

TEST_F(ListingRoad, NoAnswerGivesUp) {
    MatchmakingSwitches switches;
    // The service drops `WantToConnect`, so the client never receives an address and keeps
    // polling.
    switches.ignore_want_to_connect = true;
    matches_.set_switches(switches);
    auto timings = testing::fast_timings();
    // Sixty polls' time, of which the check below needs two, however slowly the machine runs them.
    timings.address_give_up = 3s;
    StdoutWatch watch;
    StdoutWatch err(2);
    auto rig =
        ClientRig::start(listing(kSomeListing), testing::logged_in(login_token()), std::nullopt, timings);
    auto result = rig.join();
    // Stops capturing before the text is read, so the output is complete.
    watch.stop();
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_THAT(**result,
                ::testing::StartsWith("The listing service gave no address for this game in time.\n"));
    EXPECT_TRUE(err.wait_for("Failed to join the game server: NoResponseFromMatchServerRequest\n"));
    const std::string out = watch.text();
    EXPECT_THAT(out, HasSubstr("connect thru infra...\nconnection request issued to client\n"));
    // At least two polls must pass before the give-up.
    EXPECT_GE(count_of(out, "still waiting on server url\n"), 2u);
}

TEST_F(ListingRoad, CancellingTheWaitEndsIt) {
    MatchmakingSwitches switches;
    switches.ignore_want_to_connect = true;
    matches_.set_switches(switches);
    auto rig = ClientRig::start(listing(kSomeListing), testing::logged_in(login_token()));
    // Cancels only after the request has reached the service, so the cancel lands in the wait for
    // an answer.
    ASSERT_TRUE(matches_.wait_for_frames([](const auto& frames) {
        for (const auto& f : frames)
            if (f.text.find("WantToConnect") != std::string::npos) return true;
        return false;
    }));
    // Started just before the cancel, so it captures the message the cancel produces.
    StdoutWatch err(2);
    rig.cancel.cancel();
    auto result = rig.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "Joining was cancelled.");
    EXPECT_TRUE(
        err.wait_for("Failed to join the game server: CancelledWhileWaitingOnMatchesServerResponse\n"));
}

TEST_F(ListingRoad, TheListedServerIsJoined) {
    // Default script: the server only logs what it receives.
    GameServerDouble server;
    const std::string uuid = publish(server.port());
    auto timings = testing::fast_timings();
    // Long enough for the reader to connect and the answer to arrive within the first poll, on a slow
    // machine too: the poll is waited out whatever the speed, and only then are the events read.
    timings.listing_poll = 10s;
    StdoutWatch watch;
    auto rig = ClientRig::start(listing(uuid), testing::logged_in(login_token()), std::nullopt, timings);
    // The port of the client's local socket, which must show up both in the punchout request and
    // at the publisher.
    const auto local_port = rig.local_port();
    ASSERT_TRUE(local_port);
    // A frame at the game server shows that the client connected through the listing.
    ASSERT_TRUE(server.wait_for_frames([](const auto& f) { return !f.empty(); }));

    const auto punchout = punchout_request();
    ASSERT_TRUE(punchout);
    EXPECT_EQ(punchout->listing_uuid.to_string(), uuid);
    EXPECT_EQ(punchout->player_local_port, *local_port);
    // The relay port is the port the publisher announced.
    EXPECT_EQ(punchout->relay_port, server.port());
    EXPECT_TRUE(punchout->client_wants_relay);
    // The server's side hears of the player at the client's own port.
    auto player = holepunch_rx_->recv_for(20s);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->port(), *local_port);

    // The join has done its work, so the client is cancelled to end its thread.
    rig.cancel.cancel();
    ASSERT_TRUE(rig.join());
    watch.stop();
    const std::string out = watch.text();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port());
    // The lines must appear consecutively and in this order.
    EXPECT_THAT(out, HasSubstr("got server addr 127.0.0.1:" + std::to_string(server.port()) +
                               "\n"
                               "game server punchout requested issued to client\n"
                               "connect to url... \"" +
                               url +
                               "\"\n"
                               "parsing url from: '" +
                               url +
                               "'...\n"
                               "spawning connection to " +
                               url + "/\n"));
    // The address came in the poll that also brought the reader's status and the listings, and was
    // found after both were printed.
    const std::size_t address_at = out.find("got server addr");
    // `rfind` from the address finds the last poll line printed before it.
    const std::size_t poll_at = out.rfind("still waiting on server url\n", address_at);
    ASSERT_NE(poll_at, std::string::npos);
    // Exactly one poll line, so the address arrived in the first poll.
    EXPECT_EQ(count_of(out, "still waiting on server url\n"), 1u) << out;
    const std::string poll = out.substr(poll_at, address_at - poll_at);
    EXPECT_THAT(poll, HasSubstr("listings reader state updated: "));
    EXPECT_THAT(poll, HasSubstr("got listings from reader client: {\n    " + uuid + ": ListingPublicInfo {"));
}

// Publishes the capture socket's port as the server, so everything the client sends to the listed
// server arrives here; two joins are compared.
TEST_F(ListingRoad, OneHolePunchDatagramGoesBeforeConnecting) {
    asio::io_context io;
    // Port 0 lets the system choose a free port.
    asio::ip::udp::socket capture(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::string uuid = publish(capture.local_endpoint().port());
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int join = 0; join < 2; ++join) {
        StdoutWatch watch;
        auto rig = ClientRig::start(listing(uuid), testing::logged_in(login_token()));
        // The first datagram of each join, which is checked below.
        auto datagram = first_datagram(capture);
        ASSERT_TRUE(datagram);
        // The connection attempt has begun, so whatever follows it can be drained.
        ASSERT_TRUE(watch.wait_for("spawning connection to"));
        rig.cancel.cancel();
        ASSERT_TRUE(rig.join());
        datagrams.push_back(std::move(*datagram));
        // What the connection attempt sent after it is QUIC, never a second hole-punch datagram.
        pollfd p{capture.native_handle(), POLLIN, 0};
        // A zero-timeout poll drains every datagram already queued; none of them may match the
        // shape checked for the first datagram.
        while (::poll(&p, 1, 0) == 1) {
            std::array<std::uint8_t, 2048> rest{};
            asio::ip::udp::endpoint from;
            const std::size_t n = capture.receive_from(asio::buffer(rest), from);
            EXPECT_FALSE(n == 1200 && rest[0] == 0x40 &&
                         std::string(rest.begin() + 8, rest.begin() + 14) == "client");
        }
    }
    // Each first datagram is 1200 bytes long, starts with 0x40, and holds "client" padded with two
    // NUL bytes at offsets 8 to 15.
    for (const auto& d : datagrams) {
        ASSERT_EQ(d.size(), 1200u);
        EXPECT_EQ(d[0], 0x40);
        EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), std::string("client\0\0", 8));
    }
    // The bytes after offset 16, and those at offsets 1 to 7, differ between the two joins, so
    // they are not fixed from one join to the next.
    EXPECT_NE(std::vector<std::uint8_t>(datagrams[0].begin() + 16, datagrams[0].end()),
              std::vector<std::uint8_t>(datagrams[1].begin() + 16, datagrams[1].end()));
    EXPECT_NE(std::vector<std::uint8_t>(datagrams[0].begin() + 1, datagrams[0].begin() + 8),
              std::vector<std::uint8_t>(datagrams[1].begin() + 1, datagrams[1].begin() + 8));
}

} // namespace
} // namespace quarvane::client
