#pragma once

// The listing publisher of a hosted game server: on a thread of its own it keeps the server's listing
// published on the matchmaking service, pulses the connection, and hands every player who asks the
// service to connect to the server to the hole-punch channel. It reconnects after every failure
// until its handle is dropped.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/online/matches_messages.h"

namespace quarvane::online {

// The publisher's waits; tests shorten them.
struct ListingPublisherTimings {
    std::chrono::milliseconds attempt_pause{5000}; // before every attempt, the first one too
    std::chrono::milliseconds keep_alive{5000};    // between pulses
};

// What the handle and the publisher thread share, under `mutex`.
struct ListingPublisherShared {
    std::mutex mutex;
    std::optional<ListingPublishInfo> info;            // absent until the first publication
    std::optional<Sender<ListingPublishInfo>> updates; // the current cycle's channel
};

class ListingPublisher {
public:
    // Starts the publisher thread (unnamed, detached) and returns at once. `holepunch` receives the
    // address of every player the service says wants to connect; it must stay open while the
    // publisher runs (a closed channel ends the publisher thread).
    static ListingPublisher start(bool use_dev_infra, std::string publishing_token,
                                  Sender<SocketAddr> holepunch, ListingPublisherTimings timings = {});

    ListingPublisher(ListingPublisher&&) noexcept = default;
    ListingPublisher& operator=(ListingPublisher&&) noexcept = default;
    // Cancels the publisher: a connected publisher ends its connection at once, a waiting or
    // connecting one when that step is over.
    ~ListingPublisher() = default;

    // Stores the info and, when a connection is up, sends it there at once; never waits.
    void publish(ListingPublishInfo info);

    // For the publisher thread, with `shared.mutex` held: a new update channel, primed with the stored
    // info, in place of the previous cycle's (whose forwarding then ends).
    static Receiver<ListingPublishInfo> resubscribe(ListingPublisherShared& shared);

private:
    ListingPublisher(CancellationToken cancel, std::shared_ptr<ListingPublisherShared> shared)
        : shared_(std::move(shared)), cancel_(std::make_unique<CancelOnDrop>(std::move(cancel))) {}

    // Destroyed in reverse: the token is cancelled first.
    std::shared_ptr<ListingPublisherShared> shared_;
    std::unique_ptr<CancelOnDrop> cancel_;
};

} // namespace quarvane::online
