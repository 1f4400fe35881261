#pragma once

// The listings reader: on a thread of its own it mirrors the matchmaking service's listings into a
// shared map, tells its owner through a channel of events, and carries the owner's requests (connect
// to a listing, punch a hole towards me, report a server) to the service. It reconnects after every
// failure until its handle is dropped; requests queued while no connection exists wait for the next.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/online/matches_messages.h"

namespace quarvane::online {

// The reader's waits; tests shorten them.
struct ListingsReaderTimings {
    std::chrono::milliseconds attempt_pause{1000}; // before every attempt, the first one too
    std::chrono::milliseconds keep_alive{5000};    // between pulses
};

using ListingsMap = std::unordered_map<Uuid, ListingPublicInfo>;

// One connection attempt's map. Only that attempt's message task writes it.
struct ListingsCell {
    mutable std::shared_mutex lock;
    ListingsMap map;
};
using SharedListings = std::shared_ptr<ListingsCell>;

// Read access to a map for as long as it lives.
class ListingsReadGuard {
public:
    explicit ListingsReadGuard(const ListingsCell& cell) : lock_(cell.lock), map_(&cell.map) {}
    const ListingsMap& operator*() const { return *map_; }
    const ListingsMap* operator->() const { return map_; }

private:
    std::shared_lock<std::shared_mutex> lock_;
    const ListingsMap* map_;
};

struct ListingsReaderEvent {
    // After every addition, update or removal applied to the map (also a removal of nothing).
    struct ListingsChanged {
        SharedListings listings;
    };
    // The service answered a connection request with the game server's address.
    struct ServerAddress {
        SocketAddr address;
    };
    // "Connecting to infrastructure..." as an attempt starts, nothing once connected, or the failure.
    struct Status {
        std::optional<std::string> text;
    };
    using Variant = std::variant<ListingsChanged, ServerAddress, Status>;
    Variant value;
};

class ListingsReaderClient {
public:
    // Starts the reader thread (unnamed, detached) and returns at once.
    static ListingsReaderClient start(bool use_dev_infra, std::string login_token,
                                      Sender<ListingsReaderEvent> events, ListingsReaderTimings timings = {});

    ListingsReaderClient(ListingsReaderClient&&) noexcept = default;
    ListingsReaderClient& operator=(ListingsReaderClient&&) noexcept = default;
    // Cancels the reader: connected, it ends at once; otherwise at its next cycle.
    ~ListingsReaderClient() = default;

    // Each request is encoded at once and queued; none waits, and any thread may call them. Once the
    // reader thread has ended the request is dropped.
    void want_to_connect(Uuid listing_uuid, bool client_wants_relay, std::optional<std::uint16_t> relay_port);
    void want_server_punchout(Uuid listing_uuid, std::uint16_t player_local_port, bool client_wants_relay,
                              std::optional<std::uint16_t> relay_port);
    void report_server_abuse(Uuid offending_server_uuid, ListingPublicInfo offending_server_info,
                             std::string extra_context_typed);

    // Read access to a map received in ListingsChanged.
    static ListingsReadGuard state(const SharedListings& listings) { return ListingsReadGuard(*listings); }

private:
    ListingsReaderClient(CancellationToken cancel, Sender<std::string> requests)
        : requests_(std::move(requests)), cancel_(std::make_unique<CancelOnDrop>(std::move(cancel))) {}
    void queue(const ListingsReaderMsgToServer& msg);

    // Destroyed in reverse: the token is cancelled before the request channel closes.
    Sender<std::string> requests_;
    std::unique_ptr<CancelOnDrop> cancel_;
};

} // namespace quarvane::online
