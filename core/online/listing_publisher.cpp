/*
 * Runs the listing publisher on a detached thread. start hands a PublisherState to outer_loop,
 * which pauses, takes a fresh update channel from the shared cell and runs one connection,
 * repeating until the handle's token is cancelled. Each connection runs the keep-alive pulses and
 * forward_updates beside a read loop that passes players' addresses to the hole-punch channel.
 * publish and resubscribe meet under the shared mutex, so each connection starts from the latest
 * stored info and then receives every later one.
 */
#include "core/online/listing_publisher.h"

#include <cstdio>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "core/base/async_recv.h"
#include "core/base/log_line.h"
#include "core/base/task.h"
#include "core/base/thread.h"
#include "core/online/matches_connection.h"

namespace quarvane::online {

using asio::experimental::awaitable_operators::operator||;

namespace {

// Everything the thread needs, moved into it by start. cancel is a copy of the token whose drop in
// the handle stops the thread.
struct PublisherState {
    bool use_dev_infra = false;
    std::string token;
    Sender<SocketAddr> holepunch;
    CancellationToken cancel;
    std::shared_ptr<ListingPublisherShared> shared;
    ListingPublisherTimings timings;
};

// Turns each published info into a PublishListing frame on this connection's writer. It ends when
// resubscribe replaces the channel's sender (the receive then yields nothing) or when a write
// fails, as writes do once the session is closed.
asio::awaitable<void> forward_updates(Receiver<ListingPublishInfo> updates, net::WtMessageWriter writer) {
    for (;;) {
        auto info = co_await updates.async_recv();
        if (!info) co_return;
        const std::string frame = encode_listing_publish_msg(
            ListingPublishMsgToServer{ListingPublishMsgToServer::PublishListing{*info}});
        // Awaited apart from the test: GCC 12 miscompiles some co_await inside a condition.
        const auto written = co_await writer.write_message(frame);
        if (!written) co_return;
    }
}

// Only ClientWantsToConnect acts on anything: the listing id and health are merely printed, and
// pulses need nothing.
struct ApplyToServer {
    const Sender<SocketAddr>& holepunch;
    void operator()(const ListingPublishMsgToClient::KeepAlivePulse&) const {}
    void operator()(const ListingPublishMsgToClient::ClientWantsToConnect& m) const {
        // The server's receiver lives as long as any sender; a closed channel is a broken invariant.
        holepunch.must_send(m.address);
    }
    void operator()(const ListingPublishMsgToClient::YourListingId& m) const {
        print_out("Our listing ID is {}", m.listing_uuid.to_string());
    }
    void operator()(const ListingPublishMsgToClient::YourListingHealth& m) const {
        print_out("Listing health updated: {}", variant_name(m.health));
    }
};

// A failed connect is logged and returns at once, leaving outer_loop to pause and try again.
asio::awaitable<void> one_connection(const PublisherState& st, Receiver<ListingPublishInfo> updates) {
    auto conn = co_await connect_to_matches(listing_publisher_endpoint(st.use_dev_infra), st.token);
    if (!conn) {
        log_matches_client_error(conn.error());
        co_return;
    }
    const auto executor = co_await asio::this_coro::executor;
    // Neither spawned task is awaited: CloseAtEnd closing the session is what ends them, whichever
    // way this coroutine returns.
    asio::co_spawn(executor,
                   send_pulses(conn->writer,
                               encode_listing_publish_msg(
                                   ListingPublishMsgToServer{ListingPublishMsgToServer::KeepAlivePulse{}}),
                               st.timings.keep_alive),
                   rethrow_task_failure);
    asio::co_spawn(executor, forward_updates(std::move(updates), conn->writer), rethrow_task_failure);

    // Closing the session at the end makes the pulses and forwarding of this connection fail and end.
    struct CloseAtEnd {
        net::WtSession& session;
        ~CloseAtEnd() { session.close(0, ""); }
    } close_at_end{conn->session};

    const ApplyToServer apply{st.holepunch};
    for (;;) {
        // Index 0 is the cancellation, so a dropped handle ends a connected publisher at once, and
        // CloseAtEnd then closes the session.
        auto next = co_await (st.cancel.async_wait() || conn->reader.read_message());
        if (next.index() == 0) co_return;
        auto& frame = std::get<1>(next);
        if (!frame) {
            log_matches_client_error(
                MatchesClientError{MatchesClientError::RecvError{std::move(frame.error())}});
            co_return;
        }
        auto msg = decode_listing_publish_msg(*frame);
        // An undecodable frame is printed and skipped; it does not end the connection.
        if (!msg) {
            print_out("failed to decode ListingPublishMsgToClient: {}", *frame);
            continue;
        }
        std::visit(apply, msg->value);
    }
}

asio::awaitable<void> outer_loop(PublisherState st) {
    for (;;) {
        // Cancellation is seen only here and in the read loop, so a cancelled publisher still
        // finishes a pending pause or connect first.
        if (st.cancel.is_cancelled()) co_return;
        co_await pause_for(st.timings.attempt_pause);
        // Taken under the mutex so that no publish can fall between priming the new channel and
        // installing it; an info published in that gap would never reach this connection.
        Receiver<ListingPublishInfo> updates = [&] {
            std::lock_guard lock(st.shared->mutex);
            return ListingPublisher::resubscribe(*st.shared);
        }();
        co_await one_connection(st, std::move(updates));
    }
}

void publisher_thread(PublisherState st) {
    run_client_context([&st] { return outer_loop(std::move(st)); });
}

} // namespace

// The thread gets its own copy of the state and one owner of the shared cell. The returned handle
// keeps the other owner and the token.
ListingPublisher ListingPublisher::start(bool use_dev_infra, std::string publishing_token,
                                         Sender<SocketAddr> holepunch, ListingPublisherTimings timings) {
    CancellationToken cancel;
    auto shared = std::make_shared<ListingPublisherShared>();
    PublisherState st{use_dev_infra, std::move(publishing_token), std::move(holepunch), cancel, shared,
                      timings};
    spawn_thread([st = std::move(st)]() mutable { publisher_thread(std::move(st)); }).detach();
    return ListingPublisher(std::move(cancel), std::move(shared));
}

void ListingPublisher::publish(ListingPublishInfo info) {
    std::lock_guard lock(shared_->mutex);
    // A channel whose cycle has ended refuses the copy; the stored info reaches the next connection.
    if (shared_->updates) (void)shared_->updates->send(info);
    shared_->info = std::move(info);
}

// Replacing updates drops the previous cycle's sender. The info stored by the last publish, if
// any, is the first thing the new receiver yields.
Receiver<ListingPublishInfo> ListingPublisher::resubscribe(ListingPublisherShared& shared) {
    auto [tx, rx] = make_channel<ListingPublishInfo>();
    if (shared.info) (void)tx.send(*shared.info);
    shared.updates = std::move(tx);
    return std::move(rx);
}

} // namespace quarvane::online
