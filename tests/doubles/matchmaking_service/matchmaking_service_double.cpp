#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"

#include <array>
#include <stdexcept>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "core/net/certificate.h"
#include "core/net/ed25519.h"
#include "core/net/wt_message_reader.h"
#include "core/online/matches_connection.h"
#include "core/online/tokens.h"

namespace quarvane::online::testing {

namespace {

// Shared between its serve() coroutine and the conns map. The listing fields are filled only for
// publishers that passed the handshake, and info only once they publish.
struct Conn {
    MatchesPort port = MatchesPort::Reader;
    net::WtSession session;
    asio::ip::udp::endpoint peer;
    std::optional<net::WtMessageWriter> writer; // once the handshake has passed
    // Publisher connections: the listing.
    Uuid listing;
    AuthProvider user;
    ServerInstant began;
    std::optional<ListingPublishInfo> info;

    // peer is read from session after it has been moved in, which relies on session being declared
    // before peer.
    explicit Conn(net::WtSession s) : session(std::move(s)), peer(session.peer_address()) {}
};

// Takes the writer and the text by value, so both live as long as the detached coroutine does.
asio::awaitable<void> write_frame(net::WtMessageWriter writer, std::string text) {
    co_await writer.write_message(text);
}

} // namespace

struct MatchmakingServiceDouble::Impl {
    Impl(const AccountServiceDouble& a, asio::any_io_executor ex) : accounts(a), executor(std::move(ex)) {}

    const AccountServiceDouble& accounts;
    asio::any_io_executor executor;
    std::optional<net::Ed25519PublicKey> key;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    MatchmakingSwitches switches;
    std::vector<ReceivedFrame> log;
    // Connections of each port, accepted and ended since; under the mutex.
    using PortCounts = std::array<std::size_t, 2>;
    // Indexed by the port cast to size_t, with one counter for each of the two ports.
    PortCounts accepted{};
    PortCounts ended{};

    // The context's thread only.
    std::map<std::uint64_t, std::shared_ptr<Conn>> conns;
    std::uint64_t next_id = 0;
    std::optional<net::WtServer> reader_server;
    std::optional<net::WtServer> publisher_server;

    // Returns a copy, so a frame is handled with one consistent set of switches and without
    // holding the mutex.
    MatchmakingSwitches current_switches() const {
        std::lock_guard lock(mutex);
        return switches;
    }
    void record(MatchesPort port, std::string text) {
        std::lock_guard lock(mutex);
        log.push_back(ReceivedFrame{port, std::move(text)});
        // Every change notifies changed, so wait_for_frames() and the count waits check their
        // predicates again.
        changed.notify_all();
    }
    void count(PortCounts& counts, MatchesPort port) {
        std::lock_guard lock(mutex);
        ++counts[static_cast<std::size_t>(port)];
        changed.notify_all();
    }
    std::size_t read(const PortCounts& counts, MatchesPort port) const {
        std::lock_guard lock(mutex);
        return counts[static_cast<std::size_t>(port)];
    }
    // True when the count reaches count before the timeout, and false otherwise.
    bool wait_for(const PortCounts& counts, MatchesPort port, std::size_t count,
                  std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout,
                                [&] { return counts[static_cast<std::size_t>(port)] >= count; });
    }

    // Queued behind the frames already being written to that connection.
    void send(const Conn& conn, std::string text) const {
        // Does nothing until the handshake has set the writer. Each frame gets its own detached
        // coroutine on the executor.
        if (conn.writer) asio::co_spawn(executor, write_frame(*conn.writer, std::move(text)), asio::detached);
    }
    void broadcast(MatchesPort port, const std::string& text) const {
        for (const auto& [id, conn] : conns) {
            if (conn->port == port) send(*conn, text);
        }
    }
    std::shared_ptr<Conn> publisher_of(const Uuid& listing) const {
        // Returns the first matching connection in id order, and only one that has passed the
        // handshake and published. Otherwise it returns nullptr.
        for (const auto& [id, conn] : conns) {
            if (conn->port == MatchesPort::Publisher && conn->writer && conn->info &&
                conn->listing == listing)
                return conn;
        }
        return nullptr;
    }
    ListingPublicInfo public_info(const Conn& c) const {
        // Its callers pass only connections whose info is set, which this dereferences.
        return ListingPublicInfo{c.info->name, 0, 0, c.began, c.info->password_required, c.user};
    }
    std::string add_or_update(const Conn& c) const {
        return encode_listings_reader_msg_to_client(ListingsReaderMsgToClient{
            ListingsReaderMsgToClient::ListingAddOrUpdate{c.listing, public_info(c)}});
    }

    // The token's user when it is a valid token of the kind the port wants.
    std::optional<AuthProvider> check_token(MatchesPort port, std::string_view token) const {
        // Uses the account double's clock, so set_now() moves the expiry checks of both services
        // together. Reader connections accept only login tokens, and publisher connections only
        // publishing tokens.
        auto content = validate_token(token, *key, UnixTime{static_cast<std::int64_t>(accounts.now()), 0});
        if (!content) return std::nullopt;
        if (port == MatchesPort::Reader) {
            auto claims = std::move(*content).into_tormuvale_auth();
            if (claims) return claims->user_id;
            return std::nullopt;
        }
        auto claims = std::move(*content).into_game_server_publishing();
        if (claims) return claims->user_id;
        return std::nullopt;
    }

    void on_reader_frame(const Conn& conn, const std::string& text, const MatchmakingSwitches& sw) {
        // Frames that do not decode are dropped here, but serve() has already logged them.
        auto msg = decode_listings_reader_msg_to_server(text);
        if (!msg) return;
        if (const auto* m = std::get_if<ListingsReaderMsgToServer::WantToConnect>(&msg->value)) {
            // The answer is the publisher's IP as seen on its connection plus the port it
            // advertised. If no published listing matches, nothing is sent.
            if (sw.ignore_want_to_connect) return;
            if (auto pub = publisher_of(m->listing_uuid)) {
                const SocketAddr address(pub->peer.address(), pub->info->listening_port_number);
                send(conn, encode_listings_reader_msg_to_client(ListingsReaderMsgToClient{
                               ListingsReaderMsgToClient::RequestedServerAddress{address}}));
            }
        } else if (const auto* p = std::get_if<ListingsReaderMsgToServer::WantServerPunchout>(&msg->value)) {
            if (auto pub = publisher_of(p->listing_uuid)) {
                // Tells the publisher the reader's IP as seen here together with the local port
                // the reader gave.
                const SocketAddr address(conn.peer.address(), p->player_local_port);
                send(*pub, encode_listing_publish_msg_to_client(ListingPublishMsgToClient{
                               ListingPublishMsgToClient::ClientWantsToConnect{address}}));
            }
        }
        // Abuse reports stay in the log of frames.
    }

    void on_publisher_frame(Conn& conn, const std::string& text, const MatchmakingSwitches& sw) {
        auto msg = decode_listing_publish_msg_to_server(text);
        if (!msg) return;
        const auto* m = std::get_if<ListingPublishMsgToServer::PublishListing>(&msg->value);
        if (m == nullptr) return;
        // A repeated PublishListing replaces info and sends the broadcast, the id and the health
        // again. The listing id stays the one chosen at handshake.
        conn.info = m->info;
        broadcast(MatchesPort::Reader, add_or_update(conn));
        send(conn, encode_listing_publish_msg_to_client(
                       ListingPublishMsgToClient{ListingPublishMsgToClient::YourListingId{conn.listing}}));
        send(conn, encode_listing_publish_msg_to_client(
                       ListingPublishMsgToClient{ListingPublishMsgToClient::YourListingHealth{sw.health}}));
    }
};

namespace {

using Impl = MatchmakingServiceDouble::Impl;

asio::awaitable<void> serve(std::shared_ptr<Impl> impl, net::WtSession session, MatchesPort port) {
    // next_id and conns are used without the mutex, because serve() runs only on the context
    // thread.
    const std::uint64_t id = impl->next_id++;
    auto conn = std::make_shared<Conn>(session);
    conn->port = port;
    impl->conns.emplace(id, conn);
    // Runs on every exit from serve(): it removes the connection and tells readers the listing is
    // gone, but only if it was ever published.
    struct Leave {
        Impl& impl;
        std::uint64_t id;
        ~Leave() {
            const auto found = impl.conns.find(id);
            if (found == impl.conns.end()) return;
            const auto conn = found->second;
            impl.conns.erase(found);
            if (conn->port == MatchesPort::Publisher && conn->info) {
                impl.broadcast(MatchesPort::Reader,
                               encode_listings_reader_msg_to_client(ListingsReaderMsgToClient{
                                   ListingsReaderMsgToClient::ListingRemove{conn->listing}}));
            }
        }
    } leave{*impl, id};

    // The first bidirectional stream carries the hello and every later frame in both directions.
    auto stream = co_await session.accept_bi();
    if (!stream) co_return;
    net::SendStream send = std::move(stream->send);
    net::WtMessageReader reader(std::move(stream->recv), online::kMatchmakingFrameLimit);
    auto hello = co_await reader.read_message();
    if (!hello) co_return;
    impl->record(port, *hello);

    // The hello-time switches are read once here, so changing them later does not affect a
    // handshake already under way.
    const MatchmakingSwitches sw = impl->current_switches();
    if (sw.close_stream) {
        // Finishes the send side without answering and keeps the session until the peer closes it.
        send.finish();
        co_await session.closed();
        co_return;
    }
    if (sw.never_answer_hello) {
        co_await session.closed();
        co_return;
    }
    net::WtMessageWriter writer(std::move(send));
    // Sends the switch's text in place of the handshake response and then waits for the session to
    // close.
    if (sw.hello_answer) {
        co_await writer.write_message(*sw.hello_answer);
        co_await session.closed();
        co_return;
    }
    std::optional<AuthProvider> user;
    // A hello that does not decode leaves user empty, which leads to a BadToken refusal.
    if (auto decoded = decode_handshake_hello(*hello)) {
        user = impl->check_token(
            port, std::get<VersionedHandshakeHello::V1>(decoded->value).hello.auth_details_jwt);
    }
    const auto answer = [](AuthResult result) {
        return encode_handshake_response(
            VersionedHandshakeResponse{VersionedHandshakeResponse::V1{V1Response{std::move(result)}}});
    };
    // refuse wins even over a valid token. A bad token with no refuse switch is answered with
    // BadToken.
    if (sw.refuse || !user) {
        co_await writer.write_message(
            answer(AuthResult{AuthResult::Err{sw.refuse.value_or(AuthFailReason::BadToken)}}));
        co_await session.closed();
        co_return;
    }
    const auto accepted = co_await writer.write_message(answer(AuthResult{AuthResult::Ok{}}));
    // If the accept answer cannot be written, the connection is never counted as accepted.
    if (!accepted) co_return;

    // Setting the writer only now keeps send() and broadcast() from reaching connections that have
    // not been accepted.
    conn->writer = writer;
    if (port == MatchesPort::Publisher) {
        // A publisher gets a fresh listing id and start time. Readers see it only after its first
        // PublishListing.
        conn->listing = Uuid::new_v4();
        conn->user = *user;
        conn->began = ServerInstant::now();
    } else {
        // A new reader first gets every listing already published, then the unauthorized notice if
        // that switch is set.
        for (const auto& [other_id, other] : impl->conns) {
            if (other->port == MatchesPort::Publisher && other->info)
                impl->send(*conn, impl->add_or_update(*other));
        }
        if (sw.client_unauthorized) {
            impl->send(*conn, encode_listings_reader_msg_to_client(ListingsReaderMsgToClient{
                                  ListingsReaderMsgToClient::ClientUnauthorized{*sw.client_unauthorized}}));
        }
    }
    // Counted after the first messages are queued, so a test that sees the count knows they were
    // sent.
    impl->count(impl->accepted, port);

    for (;;) {
        auto frame = co_await reader.read_message();
        if (!frame) break;
        impl->record(port, *frame);
        // Switches are read again for each frame, so changes to health or to
        // ignore_want_to_connect apply to later frames.
        const MatchmakingSwitches now = impl->current_switches();
        if (port == MatchesPort::Reader) {
            impl->on_reader_frame(*conn, *frame, now);
        } else {
            impl->on_publisher_frame(*conn, *frame, now);
        }
    }
    // Counted when the stream stops yielding frames. Leave still runs after this, when the
    // coroutine ends.
    impl->count(impl->ended, port);
    session.close(0, "");
}

// Answers every request with 200 and starts serve() for each session it gets. The loop ends when
// next_request() yields nothing.
asio::awaitable<void> accept(std::shared_ptr<Impl> impl, net::WtServer server, MatchesPort port) {
    const auto executor = co_await asio::this_coro::executor;
    while (auto request = co_await server.next_request()) {
        auto session = request->answer(200);
        if (session) asio::co_spawn(executor, serve(impl, std::move(*session), port), asio::detached);
    }
}

} // namespace

// Each port binds UDP port 0 on loopback and reads back the port it was given. The thread starts
// last, after both accept loops are spawned.
MatchmakingServiceDouble::MatchmakingServiceDouble(const AccountServiceDouble& accounts)
    : base_endpoints_(accounts.endpoints()), work_(context_.get_executor()) {
    impl_ = std::make_shared<Impl>(accounts, context_.get_executor());
    auto key = net::Ed25519PublicKey::from_pem(accounts.key().public_key_pem());
    if (!key) throw std::runtime_error("no account key");
    impl_->key = std::move(*key);
    auto certificate = net::issue_certificate(accounts.authority(), {"127.0.0.1", "localhost"});
    if (!certificate) throw std::runtime_error("no matchmaking certificate");
    for (const MatchesPort port : {MatchesPort::Reader, MatchesPort::Publisher}) {
        net::WtServerConfig config;
        config.address = asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0);
        config.certificate = *certificate;
        auto server = net::WtServer::bind(context_.get_executor(), std::move(config));
        if (!server) throw std::runtime_error("matchmaking double cannot bind");
        (port == MatchesPort::Reader ? reader_port_ : publisher_port_) = server->local_port();
        (port == MatchesPort::Reader ? impl_->reader_server : impl_->publisher_server) = *server;
        asio::co_spawn(context_, accept(impl_, std::move(*server), port), asio::detached);
    }
    thread_ = std::thread([this] { context_.run(); });
}

MatchmakingServiceDouble::~MatchmakingServiceDouble() {
    // The servers belong to the context thread, so stop_accepting is posted there, before the
    // context is stopped.
    asio::post(context_, [impl = impl_] {
        if (impl->reader_server) impl->reader_server->stop_accepting();
        if (impl->publisher_server) impl->publisher_server->stop_accepting();
    });
    work_.reset();
    context_.stop();
    thread_.join();
    // The map and servers are cleared only after the join, once nothing else is using them.
    impl_->conns.clear();
    impl_->reader_server.reset();
    impl_->publisher_server.reset();
}

// The service address carries no port. The two ports are given separately.
OnlineEndpoints MatchmakingServiceDouble::endpoints() const {
    OnlineEndpoints e = base_endpoints_;
    e.matches_service = "https://127.0.0.1";
    e.matches_service_dev = "https://127.0.0.1";
    e.listings_reader_port = reader_port_;
    e.listing_publisher_port = publisher_port_;
    return e;
}

void MatchmakingServiceDouble::set_switches(MatchmakingSwitches s) {
    std::lock_guard lock(impl_->mutex);
    impl_->switches = std::move(s);
}

std::vector<ReceivedFrame> MatchmakingServiceDouble::frames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

bool MatchmakingServiceDouble::wait_for_frames(
    const std::function<bool(const std::vector<ReceivedFrame>&)>& done,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // The predicate is checked under the mutex at the start and after each notification, and its
    // last result is returned at the timeout.
    return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->log); });
}

// Waits for any publisher frame that contains the text "PublishListing", then decodes every frame
// and returns the info of the last PublishListing. Gives nullopt on timeout or when none of those
// frames decodes.
std::optional<ListingPublishInfo>
MatchmakingServiceDouble::wait_for_published_listing(std::chrono::milliseconds timeout) const {
    const auto published = [](const std::vector<ReceivedFrame>& frames) {
        for (const auto& f : frames) {
            if (f.port != MatchesPort::Publisher) continue;
            if (f.text.find("PublishListing") != std::string::npos) return true;
        }
        return false;
    };
    if (!wait_for_frames(published, timeout)) return std::nullopt;
    std::optional<ListingPublishInfo> listing;
    for (const auto& f : frames()) {
        auto msg = decode_listing_publish_msg_to_server(f.text);
        if (!msg) continue;
        if (auto* p = std::get_if<ListingPublishMsgToServer::PublishListing>(&msg->value)) listing = p->info;
    }
    return listing;
}

std::size_t MatchmakingServiceDouble::accepted(MatchesPort port) const {
    return impl_->read(impl_->accepted, port);
}

bool MatchmakingServiceDouble::wait_for_accepted(MatchesPort port, std::size_t count,
                                                 std::chrono::milliseconds timeout) const {
    return impl_->wait_for(impl_->accepted, port, count, timeout);
}

std::size_t MatchmakingServiceDouble::ended(MatchesPort port) const {
    return impl_->read(impl_->ended, port);
}

bool MatchmakingServiceDouble::wait_for_ended(MatchesPort port, std::size_t count,
                                              std::chrono::milliseconds timeout) const {
    return impl_->wait_for(impl_->ended, port, count, timeout);
}

void MatchmakingServiceDouble::send_to_all(MatchesPort port, std::string frame) {
    // Posted so that conns is touched only on the context thread. The frame goes out as given,
    // without encoding.
    asio::post(context_, [impl = impl_, port, frame = std::move(frame)] { impl->broadcast(port, frame); });
}

void MatchmakingServiceDouble::close_all() {
    // Posted for the same reason. Each session is closed with code 0 and an empty reason.
    asio::post(context_, [impl = impl_] {
        for (const auto& [id, conn] : impl->conns)
            conn->session.close(0, "");
    });
}

} // namespace quarvane::online::testing
