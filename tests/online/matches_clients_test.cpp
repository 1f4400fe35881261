// The matchmaking connection, the listings reader and the listing publisher against the local
// matchmaking double on loopback, with their waits shortened.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/net/certificate.h"
#include "core/online/endpoints.h"
#include "core/online/listing_publisher.h"
#include "core/online/listings_reader.h"
#include "core/online/matches_connection.h"
#include "tests/client/stdout_watch.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"

namespace quarvane::online {
namespace {

using namespace std::chrono_literals;
using testing::AccountServiceDouble;
using testing::MatchesPort;
using testing::MatchmakingServiceDouble;
using testing::MatchmakingSwitches;
using testing::ReceivedFrame;
using testing::ScopedEndpoints;

// Bounds every wait on events, frames and connections in this file.
constexpr auto kWait = 20s;
const ListingsReaderTimings kReaderTimings{50ms, 200ms};
const ListingPublisherTimings kPublisherTimings{50ms, 200ms};

// One attempt on a context of its own; a connection that passed its handshake is closed at once, so
// that the context runs dry.
std::expected<void, MatchesClientError> connect_now(std::string endpoint, std::string token) {
    asio::io_context io;
    std::optional<std::expected<void, MatchesClientError>> result;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto conn = co_await connect_to_matches(std::move(endpoint), std::move(token));
            if (!conn) {
                result.emplace(std::unexpected(std::move(conn.error())));
                co_return;
            }
            conn->session.close(0, "");
            result.emplace();
        },
        asio::detached);
    io.run();
    return std::move(*result);
}

// The frames of one port that are not pulses.
std::vector<std::string> requests_on(const std::vector<ReceivedFrame>& frames, MatchesPort port) {
    std::vector<std::string> out;
    for (const auto& f : frames) {
        if (f.port == port && f.text != "\"KeepAlivePulse\"" && !f.text.starts_with("{\"V1\""))
            out.push_back(f.text);
    }
    return out;
}

// Counts the hello frames on one port; each matching frame adds the bool as 1.
std::size_t hellos_on(const std::vector<ReceivedFrame>& frames, MatchesPort port) {
    std::size_t n = 0;
    for (const auto& f : frames)
        n += f.port == port && f.text.starts_with("{\"V1\"");
    return n;
}

class MatchesClients : public ::testing::Test {
protected:
    // The members are initialised in their declared order: the account double first, then the
    // matchmaking double that uses it, then the endpoints that point the clients at the double.
    MatchesClients() : double_(accounts_), endpoints_(double_.endpoints()) {}

    std::string login_token(std::uint64_t itch_id = 5) const {
        return accounts_.mint_login(AuthProvider{AuthProvider::Itch{itch_id}},
                                    UserDisplayInfo{"Ada", UserPlatform::Itch, ""});
    }
    // Mints a publishing token for itch user 9, which the reader later sees as the listing's
    // creator.
    std::string publishing_token(std::uint64_t itch_id = 9) const {
        return accounts_.mint(
            TokenV1{accounts_.now(), TokenContent{TokenContent::GameServerPublishing{
                                         {AuthProvider{AuthProvider::Itch{itch_id}}, 86400}}}});
    }

    // The next event, failing the test after kWait.
    ListingsReaderEvent next_event(Receiver<ListingsReaderEvent>& rx) {
        auto e = rx.recv_for(kWait);
        if (!e) {
            ADD_FAILURE() << "no event";
            return ListingsReaderEvent{ListingsReaderEvent::Status{"<none>"}};
        }
        return std::move(*e);
    }
    // Skips events up to the first that `pick` accepts.
    template <class Alt>
    Alt next_of(Receiver<ListingsReaderEvent>& rx) {
        for (int i = 0; i < 1000; ++i) {
            auto e = next_event(rx);
            if (auto* alt = std::get_if<Alt>(&e.value)) return std::move(*alt);
            if (auto* st = std::get_if<ListingsReaderEvent::Status>(&e.value); st && st->text == "<none>")
                break;
        }
        ADD_FAILURE() << "no such event";
        return Alt{};
    }
    // A Status whose text is empty marks a completed connection, and any Status with text is one
    // still on the way.
    void wait_connected(Receiver<ListingsReaderEvent>& rx) {
        for (int i = 0; i < 1000; ++i) {
            auto st = next_of<ListingsReaderEvent::Status>(rx);
            if (!st.text) return;
            if (st.text == "<none>") break;
        }
        ADD_FAILURE() << "never connected";
    }

    AccountServiceDouble accounts_;
    MatchmakingServiceDouble double_;
    ScopedEndpoints endpoints_;
};

TEST(MatchesEndpoints, BuildConstantsWithAndWithoutTheFlag) {
    const std::string plain = listings_reader_endpoint(false);
    const std::string dev = listings_reader_endpoint(true);
    // The reader endpoint uses port 8432 and the publisher endpoint uses 8433. The two flags
    // differ in the host, which gains "-test" for dev.
    EXPECT_TRUE(plain.starts_with("https://matches.")) << plain;
    EXPECT_TRUE(plain.ends_with(":8432")) << plain;
    EXPECT_TRUE(dev.starts_with("https://matches-test.")) << dev;
    EXPECT_TRUE(dev.ends_with(":8432")) << dev;
    EXPECT_EQ(listing_publisher_endpoint(false), matches_service_base_url(false) + ":8433");
    EXPECT_EQ(listing_publisher_endpoint(true), matches_service_base_url(true) + ":8433");
}

TEST_F(MatchesClients, HandshakeOutcomes) {
    // An empty token goes as it is, and the service refuses it.
    auto refused = connect_now(listings_reader_endpoint(false), "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "HandshakePoliteFail(BadToken)");
    // The hello carries the token unchanged in auth_details_jwt, even an empty one.
    EXPECT_EQ(double_.frames().front().text, R"({"V1":{"auth_details_jwt":""}})");

    // A login token on the publisher's port is the wrong kind.
    auto wrong_kind = connect_now(listing_publisher_endpoint(false), login_token());
    ASSERT_FALSE(wrong_kind);
    EXPECT_EQ(wrong_kind.error().text(), "HandshakePoliteFail(BadToken)");

    // The dev endpoint is accepted too, because the double answers for both environments.
    auto accepted = connect_now(listings_reader_endpoint(true), login_token());
    ASSERT_TRUE(accepted) << accepted.error().text();

    MatchmakingSwitches sw;
    sw.refuse = AuthFailReason::UnrelatedError;
    double_.set_switches(sw);
    auto unrelated = connect_now(listings_reader_endpoint(false), login_token());
    ASSERT_FALSE(unrelated);
    ::testing::internal::CaptureStderr();
    log_matches_client_error(unrelated.error());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Matches client error: HandshakePoliteFail(UnrelatedError)\n");

    // Switches are reset before each new setting, so the previous refusal does not carry over.
    sw = {};
    // An otherwise valid answer with one extra field fails to decode, so decoding of the answer is
    // strict.
    sw.hello_answer = R"({"V1":{"auth_result":"Ok"},"more":1})";
    double_.set_switches(sw);
    auto other_shape = connect_now(listings_reader_endpoint(false), login_token());
    ASSERT_FALSE(other_shape);
    EXPECT_TRUE(other_shape.error().text().starts_with("HandshakeDeserialize("))
        << other_shape.error().text();

    sw.hello_answer = "not json";
    double_.set_switches(sw);
    auto raw = connect_now(listings_reader_endpoint(false), login_token());
    ASSERT_FALSE(raw);
    EXPECT_TRUE(raw.error().text().starts_with("HandshakeDeserialize(")) << raw.error().text();

    sw = {};
    sw.close_stream = true;
    double_.set_switches(sw);
    auto closed = connect_now(listings_reader_endpoint(false), login_token());
    ASSERT_FALSE(closed);
    EXPECT_TRUE(closed.error().text().starts_with("HandshakeRecv(")) << closed.error().text();
}

// The attempt has no timeout of its own. It is still waiting 300 ms after its hello, and it ends
// with HandshakeRecv only when the double closes the connection.
TEST_F(MatchesClients, AServiceThatNeverAnswersKeepsTheAttemptWaiting) {
    MatchmakingSwitches sw;
    sw.never_answer_hello = true;
    double_.set_switches(sw);
    std::optional<std::expected<void, MatchesClientError>> result;
    std::thread attempt([&] { result.emplace(connect_now(listings_reader_endpoint(false), login_token())); });
    // Waiting for the hello ensures the attempt has reached its wait for the answer before the
    // pause starts.
    ASSERT_TRUE(double_.wait_for_frames([](const auto& f) { return !f.empty(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(result.has_value()) << "still at the answer";
    double_.close_all();
    attempt.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().text().starts_with("HandshakeRecv(")) << result->error().text();
}

// With a certificate authority that did not sign the double's certificate, the connection fails as
// a ClientError. No frame reaches the double, so the token is never sent.
TEST_F(MatchesClients, ACertificateFromAnotherAuthorityIsAClientError) {
    auto other = net::generate_certificate_authority("Another authority");
    ASSERT_TRUE(other);
    OnlineEndpoints e = double_.endpoints();
    e.test_authority_der = other->certificate_der;
    replace_online_endpoints(e);
    auto result = connect_now(listings_reader_endpoint(false), login_token());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text().starts_with("ClientError(")) << result.error().text();
    EXPECT_EQ(double_.frames().size(), 0u);
}

TEST_F(MatchesClients, ReaderSendsQueuedRequestsInOrderAfterTheHandshake) {
    // Unreachable at first: every hello is refused.
    MatchmakingSwitches sw;
    sw.refuse = AuthFailReason::BadToken;
    double_.set_switches(sw);
    auto [tx, rx] = make_channel<ListingsReaderEvent>();
    // The reader is started while every hello is refused, and the first request is queued at once.
    auto reader = ListingsReaderClient::start(false, login_token(), tx, kReaderTimings);
    const Uuid a = Uuid::new_v4(), b = Uuid::new_v4();
    reader.want_to_connect(a, false, std::nullopt);

    // Each cycle: the connecting text, then the refusal's.
    for (int cycle = 0; cycle < 2; ++cycle) {
        auto connecting = next_of<ListingsReaderEvent::Status>(rx);
        EXPECT_EQ(connecting.text, "Connecting to infrastructure...");
        auto failed = next_of<ListingsReaderEvent::Status>(rx);
        EXPECT_EQ(failed.text, "Failed to communicate with infrastructure:\nHandshakePoliteFail(BadToken)");
    }
    // Both requests are queued while the service is still refusing.
    reader.want_server_punchout(b, 40000, true, 8431);
    reader.report_server_abuse(a, ListingPublicInfo{"x", 1, 2, ServerInstant::now(), true, {}}, "rude");
    double_.set_switches({});
    wait_connected(rx);
    // Exactly three requests arrive once the hello is accepted. So each queued request is sent
    // once, in queue order, and not again for each failed cycle.
    ASSERT_TRUE(double_.wait_for_frames(
        [](const auto& f) { return requests_on(f, MatchesPort::Reader).size() >= 3; }));
    const auto requests = requests_on(double_.frames(), MatchesPort::Reader);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0],
              encode_listings_reader_msg({ListingsReaderMsgToServer::WantToConnect{a, false, std::nullopt}}));
    EXPECT_EQ(requests[1], encode_listings_reader_msg(
                               {ListingsReaderMsgToServer::WantServerPunchout{b, 40000, true, 8431}}));
    // Only the kind of the abuse report is checked, by its start.
    EXPECT_TRUE(requests[2].starts_with("{\"ReportServerAbuse\":")) << requests[2];
}

TEST_F(MatchesClients, ReaderMirrorsListingsAndRelaysAddresses) {
    auto [hp_tx, hp_rx] = make_channel<SocketAddr>();
    // The publisher announces a listing for port 8999 and relays hole-punch addresses into hp_tx.
    auto publisher = ListingPublisher::start(false, publishing_token(), hp_tx, kPublisherTimings);
    publisher.publish(ListingPublishInfo{"Harbour", true, false, 8999});
    ASSERT_TRUE(double_.wait_for_accepted(MatchesPort::Publisher, 1));

    auto [tx, rx] = make_channel<ListingsReaderEvent>();
    auto reader = ListingsReaderClient::start(false, login_token(), tx, kReaderTimings);
    auto changed = next_of<ListingsReaderEvent::ListingsChanged>(rx);
    Uuid listing;
    {
        auto view = ListingsReaderClient::state(changed.listings);
        ASSERT_EQ(view->size(), 1u);
        // The single listing's id is taken from the view so the requests below can name it.
        listing = view->begin()->first;
        EXPECT_EQ(view->begin()->second.server_name, "Harbour");
        EXPECT_TRUE(view->begin()->second.password_required);
        EXPECT_EQ(view->begin()->second.created_by_user, (AuthProvider{AuthProvider::Itch{9}}));
    }

    reader.want_to_connect(listing, false, std::nullopt);
    auto address = next_of<ListingsReaderEvent::ServerAddress>(rx);
    // Asking to connect yields the publisher's address on loopback with the published port.
    EXPECT_EQ(socket_addr_text(address.address), "127.0.0.1:8999");

    reader.want_server_punchout(listing, 40123, false, std::nullopt);
    auto punch = hp_rx.recv_for(kWait);
    ASSERT_TRUE(punch);
    // The punchout request reaches the publisher as the reader's loopback address with the
    // requested port.
    EXPECT_EQ(socket_addr_text(*punch), "127.0.0.1:40123");

    // Only one address per request: the next pulse comes with nothing more behind it.
    const std::size_t seen = double_.frames().size();
    ASSERT_TRUE(double_.wait_for_frames([&](const auto& f) {
        for (std::size_t i = seen; i < f.size(); ++i)
            if (f[i].port == MatchesPort::Publisher) return true;
        return false;
    }));
    EXPECT_FALSE(hp_rx.try_recv());

    // A vanished publisher's listing goes.
    { auto gone = std::move(publisher); }
    auto removed = next_of<ListingsReaderEvent::ListingsChanged>(rx);
    EXPECT_TRUE(ListingsReaderClient::state(removed.listings)->empty());
}

TEST_F(MatchesClients, ReaderAppliesServiceFrames) {
    auto [tx, rx] = make_channel<ListingsReaderEvent>();
    auto reader = ListingsReaderClient::start(false, login_token(), tx, kReaderTimings);
    wait_connected(rx);
    ASSERT_TRUE(double_.wait_for_accepted(MatchesPort::Reader, 1));
    const Uuid id = Uuid::new_v4();
    // Builds an add-or-update frame for the same id with the given name, so the second call
    // replaces the first.
    const auto add = [&](const std::string& name) {
        return R"({"ListingAddOrUpdate":[")" + id.to_string() + R"(",{"server_name":")" + name +
               R"(","server_player_count_now":1,"server_player_count_max":4,"server_began_time":0,)"
               R"("password_required":false,"created_by_user":{"Steam":"1"}}]})";
    };
    // A removal of nothing is still a change.
    double_.send_to_all(MatchesPort::Reader, R"({"ListingRemove":")" + Uuid::new_v4().to_string() + R"("})");
    // An event comes even though the removed id was never listed.
    auto first = next_of<ListingsReaderEvent::ListingsChanged>(rx);
    EXPECT_TRUE(ListingsReaderClient::state(first.listings)->empty());

    double_.send_to_all(MatchesPort::Reader, add("one"));
    double_.send_to_all(MatchesPort::Reader, add("two"));
    (void)next_of<ListingsReaderEvent::ListingsChanged>(rx);
    auto second = next_of<ListingsReaderEvent::ListingsChanged>(rx);
    {
        auto view = ListingsReaderClient::state(second.listings);
        ASSERT_EQ(view->size(), 1u);
        EXPECT_EQ(view->at(id).server_name, "two");
    }

    // ClientUnauthorized and an undecodable frame give no event; an unasked address does.
    double_.send_to_all(MatchesPort::Reader, R"({"ClientUnauthorized":"Banned"})");
    double_.send_to_all(MatchesPort::Reader, "garbage");
    double_.send_to_all(MatchesPort::Reader, R"({"RequestedServerAddress":"[::1]:8433"})");
    // The two frames before it gave no event, so the next event must be the address, even though
    // no address was asked for.
    auto e = next_event(rx);
    ASSERT_TRUE(std::holds_alternative<ListingsReaderEvent::ServerAddress>(e.value));
    EXPECT_EQ(socket_addr_text(std::get<ListingsReaderEvent::ServerAddress>(e.value).address), "[::1]:8433");

    // After a reconnection the old map stays as it was; the new one starts empty.
    double_.close_all();
    wait_connected(rx);
    double_.send_to_all(MatchesPort::Reader, R"({"ListingRemove":")" + Uuid::new_v4().to_string() + R"("})");
    auto fresh = next_of<ListingsReaderEvent::ListingsChanged>(rx);
    EXPECT_NE(fresh.listings, second.listings);
    EXPECT_TRUE(ListingsReaderClient::state(fresh.listings)->empty());
    EXPECT_EQ(ListingsReaderClient::state(second.listings)->size(), 1u);
}

TEST_F(MatchesClients, DroppingTheReaderWhileConnectedEndsItQuietly) {
    auto [tx, rx] = make_channel<ListingsReaderEvent>();
    {
        // The sender is moved into the reader, so the reader's thread holds the last one.
        auto reader = ListingsReaderClient::start(false, login_token(), std::move(tx), kReaderTimings);
        wait_connected(rx);
    }
    // The thread ends, and with it the last sender: no failure text on the way.
    for (;;) {
        auto e = rx.recv_for(kWait);
        if (!e) {
            // Closed, rather than a timeout, shows the reader's thread ended and released that
            // sender.
            EXPECT_EQ(e.error(), RecvTimeoutError::Closed);
            break;
        }
        if (auto* st = std::get_if<ListingsReaderEvent::Status>(&e->value)) {
            EXPECT_FALSE(st->text && st->text->starts_with("Failed")) << *st->text;
        }
    }
}

TEST_F(MatchesClients, ARequestAfterTheReaderEndedReturnsQuietly) {
    // The handle is kept in an optional so it outlives the channel, which ends with the block
    // below.
    std::optional<ListingsReaderClient> reader;
    {
        auto [tx, rx] = make_channel<ListingsReaderEvent>();
        reader.emplace(ListingsReaderClient::start(false, login_token(), tx, kReaderTimings));
        wait_connected(rx);
    }
    // The owner is gone: the next event the reader posts ends its thread, and its connection with it.
    const std::size_t before = double_.accepted(MatchesPort::Reader);
    const std::size_t ended = double_.ended(MatchesPort::Reader);
    double_.send_to_all(MatchesPort::Reader, R"({"ListingRemove":")" + Uuid::new_v4().to_string() + R"("})");
    ASSERT_TRUE(double_.wait_for_ended(MatchesPort::Reader, ended + 1)) << "the reader's thread never ended";
    // These calls after the end must return, and must neither open a connection nor send a
    // request.
    for (int i = 0; i < 5; ++i)
        reader->want_to_connect(Uuid::new_v4(), false, std::nullopt);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(double_.accepted(MatchesPort::Reader), before) << "no new connection after the end";
    EXPECT_TRUE(requests_on(double_.frames(), MatchesPort::Reader).empty());
}

TEST_F(MatchesClients, PublisherSendsTheLatestInfoAfterEveryHandshake) {
    auto [hp_tx, hp_rx] = make_channel<SocketAddr>();
    auto publisher =
        ListingPublisher::start(false, publishing_token(), hp_tx, ListingPublisherTimings{300ms, 200ms});
    publisher.publish(ListingPublishInfo{"first", false, false, 1});
    publisher.publish(ListingPublishInfo{"second", false, true, 2});
    ASSERT_TRUE(double_.wait_for_frames(
        [](const auto& f) { return !requests_on(f, MatchesPort::Publisher).empty(); }));
    const std::string second =
        encode_listing_publish_msg({ListingPublishMsgToServer::PublishListing{{"second", false, true, 2}}});
    EXPECT_EQ(requests_on(double_.frames(), MatchesPort::Publisher), std::vector<std::string>{second});

    const std::string third =
        encode_listing_publish_msg({ListingPublishMsgToServer::PublishListing{{"third", true, true, 3}}});
    publisher.publish(ListingPublishInfo{"third", true, true, 3});
    ASSERT_TRUE(double_.wait_for_frames(
        [](const auto& f) { return requests_on(f, MatchesPort::Publisher).size() >= 2; }));
    // A publish while connected sends the new info right away.
    EXPECT_EQ(requests_on(double_.frames(), MatchesPort::Publisher).back(), third);

    double_.close_all();
    ASSERT_TRUE(double_.wait_for_accepted(MatchesPort::Publisher, 2));
    ASSERT_TRUE(double_.wait_for_frames(
        [](const auto& f) { return requests_on(f, MatchesPort::Publisher).size() >= 3; }));
    // After the double drops the connection, the publisher reconnects and sends the latest info
    // again, giving second, third, third.
    EXPECT_EQ(requests_on(double_.frames(), MatchesPort::Publisher),
              (std::vector<std::string>{second, third, third}));
}

TEST_F(MatchesClients, PublisherRelaysPlayersAndPrintsTheVerdicts) {
    MatchmakingSwitches sw;
    sw.health = ListingHealth::BannedName;
    double_.set_switches(sw);
    auto [hp_tx, hp_rx] = make_channel<SocketAddr>();
    ::testing::internal::CaptureStdout();
    // Standard output is captured before the start, so the listing id and health lines printed by
    // the publisher are caught.
    auto publisher = ListingPublisher::start(false, publishing_token(), hp_tx, kPublisherTimings);
    publisher.publish(ListingPublishInfo{"n", false, false, 5});
    ASSERT_TRUE(double_.wait_for_accepted(MatchesPort::Publisher, 1));
    // The service answers the publication with the listing's id and health before it takes the request
    // below, so the publisher reads both, and prints them, before it relays the player.
    ASSERT_TRUE(double_.wait_for_published_listing());
    double_.send_to_all(MatchesPort::Publisher, R"({"ClientWantsToConnect":"10.1.2.3:4567"})");
    auto punch = hp_rx.recv_for(kWait);
    ASSERT_TRUE(punch);
    EXPECT_EQ(socket_addr_text(*punch), "10.1.2.3:4567");
    // Pulses go on after the verdict.
    const auto pulses = [](const std::vector<ReceivedFrame>& f) {
        std::size_t n = 0;
        for (const auto& x : f)
            n += x.port == MatchesPort::Publisher && x.text == "\"KeepAlivePulse\"";
        return n;
    };
    const std::size_t before = pulses(double_.frames());
    // Two more pulses after the relay show the publisher carries on after a BannedName verdict.
    ASSERT_TRUE(double_.wait_for_frames([&](const auto& f) { return pulses(f) >= before + 2; }));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Our listing ID is "), std::string::npos) << out;
    EXPECT_NE(out.find("Listing health updated: BannedName\n"), std::string::npos) << out;
    // Only the one requested address was relayed.
    EXPECT_FALSE(hp_rx.try_recv());
}

TEST_F(MatchesClients, ARefusedPublishingTokenIsRetriedEveryCycle) {
    auto [hp_tx, hp_rx] = make_channel<SocketAddr>();
    ::testing::internal::CaptureStderr();
    {
        // A login token on the publisher's port is refused at every hello. The publisher keeps
        // retrying until three hellos are seen, then ends with the block.
        auto publisher = ListingPublisher::start(false, login_token(), hp_tx, kPublisherTimings);
        ASSERT_TRUE(
            double_.wait_for_frames([](const auto& f) { return hellos_on(f, MatchesPort::Publisher) >= 3; }));
    }
    std::this_thread::sleep_for(200ms);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Matches client error: HandshakePoliteFail(BadToken)\n"), std::string::npos) << err;
    // No handshake was ever accepted, however many hellos were sent.
    EXPECT_EQ(double_.accepted(MatchesPort::Publisher), 0u);
}

TEST_F(MatchesClients, AClosedHolePunchChannelEndsOnlyThePublisherThread) {
    auto [hp_tx, hp_rx] = make_channel<SocketAddr>();
    auto publisher = ListingPublisher::start(false, publishing_token(), hp_tx, kPublisherTimings);
    ASSERT_TRUE(double_.wait_for_accepted(MatchesPort::Publisher, 1));
    { auto gone = std::move(hp_rx); }
    // Watches what is written to descriptor 2, the standard error.
    client::testing::StdoutWatch err(2);
    double_.send_to_all(MatchesPort::Publisher, R"({"ClientWantsToConnect":"10.1.2.3:4567"})");
    // The thread ends on the failed send: it lets go of its connection, then prints why. Each is waited
    // for; once the service has seen the connection end, every frame the thread sent is logged.
    const bool connection_ended = double_.wait_for_ended(MatchesPort::Publisher, 1);
    const bool printed = err.wait_for("send on a closed channel");
    err.stop();
    EXPECT_TRUE(printed) << err.text();
    ASSERT_TRUE(connection_ended);
    // The thread is gone: no pulse and no new connection follow.
    const auto frames = double_.frames().size();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(double_.frames().size(), frames);
    EXPECT_EQ(double_.accepted(MatchesPort::Publisher), 1u);
    // A publish after the thread is gone still returns.
    publisher.publish(ListingPublishInfo{"after", false, false, 1});
}

} // namespace
} // namespace quarvane::online
