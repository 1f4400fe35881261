#include "core/online/listings_reader.h"

#include <exception>
#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "core/base/async_mutex.h"
#include "core/base/async_recv.h"
#include "core/base/log_line.h"
#include "core/base/task.h"
#include "core/base/thread.h"
#include "core/online/matches_connection.h"

namespace quarvane::online {

using asio::experimental::awaitable_operators::operator||;

namespace {

// The request receiver, taken by one connection at a time; requests queued while none holds it stay
// in the channel for the next.
struct RequestCell {
    explicit RequestCell(Receiver<std::string> r) : requests(std::move(r)) {}
    AsyncMutex mutex;
    Receiver<std::string> requests;
};

struct ReaderState {
    Sender<ListingsReaderEvent> events;
    std::string endpoint;
    std::string token;
    CancellationToken cancel;
    std::shared_ptr<RequestCell> cell;
    ListingsReaderTimings timings;

    // Posts an event. When the owner has dropped its receiver nobody is left to serve: the reader
    // cancels itself, so that every loop of the thread ends normally and the thread with them.
    bool post(ListingsReaderEvent::Variant event) const {
        if (events.send(ListingsReaderEvent{std::move(event)})) return true;
        cancel.cancel();
        return false;
    }
};

using ReadResult = std::expected<void, net::WtMessageReadError>;

struct ApplyToListings {
    const ReaderState& st;
    const SharedListings& listings;

    bool operator()(const ListingsReaderMsgToClient::KeepAlivePulse&) const { return true; }
    bool operator()(ListingsReaderMsgToClient::ListingAddOrUpdate& m) const {
        {
            std::unique_lock lock(listings->lock);
            listings->map.insert_or_assign(m.listing_uuid, std::move(m.info));
        }
        return st.post(ListingsReaderEvent::ListingsChanged{listings});
    }
    bool operator()(const ListingsReaderMsgToClient::ListingRemove& m) const {
        {
            std::unique_lock lock(listings->lock);
            listings->map.erase(m.listing_uuid);
        }
        return st.post(ListingsReaderEvent::ListingsChanged{listings});
    }
    bool operator()(const ListingsReaderMsgToClient::ClientUnauthorized& m) const {
        print_out("UNAUTHORIZED: {}", variant_name(m.reason));
        return true;
    }
    bool operator()(const ListingsReaderMsgToClient::RequestedServerAddress& m) const {
        print_out("Got back message with server address: {}", socket_addr_text(m.address));
        return st.post(ListingsReaderEvent::ServerAddress{m.address});
    }
};

// Reads and applies the service's frames until a token is cancelled (a normal end) or a read fails.
// However it ends, its guard cancels the connection token, which ends the request loop too.
// It holds the thread's state itself: it may outlive the connection that started it.
asio::awaitable<ReadResult> message_task(std::shared_ptr<const ReaderState> st, net::WtMessageReader reader,
                                         CancellationToken connection, SharedListings listings) {
    CancelOnDrop guard(connection);
    const ApplyToListings apply{*st, listings};
    for (;;) {
        auto next = co_await (st->cancel.async_wait() || connection.async_wait() || reader.read_message());
        if (next.index() != 2) co_return ReadResult{};
        auto& frame = std::get<2>(next);
        if (!frame) co_return std::unexpected(std::move(frame.error()));
        auto msg = decode_listings_reader_msg(*frame);
        if (!msg) {
            print_out("failed to decode MatchesMsgToClient: {}", *frame);
            continue;
        }
        if (!std::visit(apply, msg->value)) co_return ReadResult{};
    }
}

// Sends queued requests while connected. A closed channel or a cancelled token ends it normally.
asio::awaitable<std::optional<MatchesClientError>>
request_loop(const ReaderState& st, const net::WtMessageWriter& writer, const CancellationToken& connection) {
    AsyncMutexGuard held = co_await st.cell->mutex.lock();
    if (!held) co_return std::nullopt;
    for (;;) {
        auto next =
            co_await (st.cancel.async_wait() || connection.async_wait() || st.cell->requests.async_recv());
        if (next.index() != 2) co_return std::nullopt;
        auto& request = std::get<2>(next);
        if (!request) co_return std::nullopt;
        auto sent = co_await writer.write_message(*request);
        if (!sent) {
            co_return MatchesClientError{MatchesClientError::SendError{std::move(sent.error())}};
        }
    }
}

// One connection from the handshake to its end; the error that ended it, if any.
asio::awaitable<std::optional<MatchesClientError>>
connected(const std::shared_ptr<const ReaderState>& state, MatchesConnection conn, SharedListings listings) {
    const ReaderState& st = *state;
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor,
                   send_pulses(conn.writer,
                               encode_listings_reader_msg(
                                   ListingsReaderMsgToServer{ListingsReaderMsgToServer::KeepAlivePulse{}}),
                               st.timings.keep_alive),
                   rethrow_task_failure);

    CancellationToken connection;
    // The message task's outcome arrives on this channel; a broken invariant inside it leaves the
    // thread's context instead.
    auto [done_tx, done_rx] = make_channel<ReadResult>();
    asio::co_spawn(executor, message_task(state, std::move(conn.reader), connection, std::move(listings)),
                   [tx = std::move(done_tx)](std::exception_ptr failure, ReadResult result) {
                       if (failure) std::rethrow_exception(failure);
                       (void)tx.send(std::move(result));
                   });

    std::optional<MatchesClientError> error;
    {
        CancelOnDrop guard(connection);
        error = co_await request_loop(st, conn.writer, connection);
    }
    if (!error) {
        // After a failed write the message task is left to end on its own: the connection token is
        // cancelled.
        auto outcome = co_await done_rx.async_recv();
        if (outcome && !*outcome) {
            error = MatchesClientError{MatchesClientError::RecvError{std::move(outcome->error())}};
        }
    }
    // Ends the pulses of this connection as well.
    conn.session.close(0, "");
    co_return error;
}

asio::awaitable<void> main_loop(std::shared_ptr<const ReaderState> state) {
    const ReaderState& st = *state;
    for (;;) {
        if (st.cancel.is_cancelled()) co_return;
        co_await pause_for(st.timings.attempt_pause);
        if (!st.post(ListingsReaderEvent::Status{"Connecting to infrastructure..."})) co_return;
        auto listings = std::make_shared<ListingsCell>();
        auto conn = co_await connect_to_matches(st.endpoint, st.token);
        std::optional<MatchesClientError> error;
        if (!conn) {
            error = std::move(conn.error());
        } else {
            if (!st.post(ListingsReaderEvent::Status{std::nullopt})) co_return;
            error = co_await connected(state, std::move(*conn), std::move(listings));
        }
        if (error) {
            log_matches_client_error(*error);
            const std::string text =
                fmt::format("Failed to communicate with infrastructure:\n{}", error->text());
            if (!st.post(ListingsReaderEvent::Status{text})) co_return;
        }
    }
}

} // namespace

ListingsReaderClient ListingsReaderClient::start(bool use_dev_infra, std::string login_token,
                                                 Sender<ListingsReaderEvent> events,
                                                 ListingsReaderTimings timings) {
    CancellationToken cancel;
    auto [tx, rx] = make_channel<std::string>();
    auto st = std::make_shared<const ReaderState>(
        ReaderState{std::move(events), listings_reader_endpoint(use_dev_infra), std::move(login_token),
                    cancel, std::make_shared<RequestCell>(std::move(rx)), timings});
    spawn_thread([st = std::move(st)]() mutable {
        run_client_context([&st] { return main_loop(std::move(st)); });
    }).detach();
    return ListingsReaderClient(std::move(cancel), std::move(tx));
}

void ListingsReaderClient::queue(const ListingsReaderMsgToServer& msg) {
    // A closed channel means the reader thread has ended; the request has nowhere to go.
    (void)requests_.send(encode_listings_reader_msg(msg));
}

void ListingsReaderClient::want_to_connect(Uuid listing_uuid, bool client_wants_relay,
                                           std::optional<std::uint16_t> relay_port) {
    queue(ListingsReaderMsgToServer{
        ListingsReaderMsgToServer::WantToConnect{listing_uuid, client_wants_relay, relay_port}});
}

void ListingsReaderClient::want_server_punchout(Uuid listing_uuid, std::uint16_t player_local_port,
                                                bool client_wants_relay,
                                                std::optional<std::uint16_t> relay_port) {
    queue(ListingsReaderMsgToServer{ListingsReaderMsgToServer::WantServerPunchout{
        listing_uuid, player_local_port, client_wants_relay, relay_port}});
}

void ListingsReaderClient::report_server_abuse(Uuid offending_server_uuid,
                                               ListingPublicInfo offending_server_info,
                                               std::string extra_context_typed) {
    queue(ListingsReaderMsgToServer{ListingsReaderMsgToServer::ReportServerAbuse{
        offending_server_uuid, std::move(offending_server_info), std::move(extra_context_typed)}});
}

} // namespace quarvane::online
