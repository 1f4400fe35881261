#pragma once

// A local matchmaking service on two loopback ports, for tests and benchmarks: the listings reader's
// endpoint and the listing publisher's, both WebTransport servers whose certificate the account
// double's test authority issued. Tokens are checked with the account double's key and clock. It keeps
// one listing per publisher connection, answers connection and punch-out requests with the peers'
// observed addresses, logs every frame it receives and has switches that make it misbehave.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "core/net/wt_message_writer.h"
#include "core/net/wt_server.h"
#include "core/online/endpoints.h"
#include "core/online/matches_messages.h"
#include "tests/doubles/account_service/account_service_double.h"

namespace quarvane::online::testing {

enum class MatchesPort { Reader, Publisher };

// How the double misbehaves; the default serves normally.
struct MatchmakingSwitches {
    std::optional<AuthFailReason> refuse;    // refuse every hello with this reason
    bool never_answer_hello = false;         // read the hello and say nothing
    std::optional<std::string> hello_answer; // this text (another JSON shape, raw text) as the answer
    bool close_stream = false;               // close the session instead of answering the hello
    std::optional<ClientUnauthorizedReason> client_unauthorized; // sent to each reader after its handshake
    bool ignore_want_to_connect = false;
    ListingHealth health = ListingHealth::Healthy; // the verdict sent after each publication
};

struct ReceivedFrame {
    MatchesPort port;
    std::string text;
};

class MatchmakingServiceDouble {
public:
    explicit MatchmakingServiceDouble(const AccountServiceDouble& accounts);
    ~MatchmakingServiceDouble();
    MatchmakingServiceDouble(const MatchmakingServiceDouble&) = delete;
    MatchmakingServiceDouble& operator=(const MatchmakingServiceDouble&) = delete;

    // The account double's endpoints with both flags' matchmaking addresses pointing here.
    OnlineEndpoints endpoints() const;
    std::uint16_t reader_port() const { return reader_port_; }
    std::uint16_t publisher_port() const { return publisher_port_; }

    void set_switches(MatchmakingSwitches s);

    // Every frame received after a hello, the hellos included, in arrival order.
    std::vector<ReceivedFrame> frames() const;
    // Waits until `done` holds for the frames (true), or `timeout` passes (false).
    bool wait_for_frames(const std::function<bool(const std::vector<ReceivedFrame>&)>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits for a publisher's frame that publishes a listing, then gives the last listing published
    // (nothing when none arrives within `timeout`).
    std::optional<ListingPublishInfo>
    wait_for_published_listing(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Handshakes accepted so far on each port.
    std::size_t accepted(MatchesPort port) const;
    bool wait_for_accepted(MatchesPort port, std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Accepted connections on each port that have ended since, every frame they sent logged first: a
    // test learns from it that a client has let go of its connection, and that nothing more of it comes.
    std::size_t ended(MatchesPort port) const;
    bool wait_for_ended(MatchesPort port, std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Sends a frame to every connection on the port that has passed its handshake.
    void send_to_all(MatchesPort port, std::string frame);
    // Closes every session on both ports, those waiting for their hello too.
    void close_all();

    struct Impl;

private:
    OnlineEndpoints base_endpoints_;
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::shared_ptr<Impl> impl_;
    std::uint16_t reader_port_ = 0;
    std::uint16_t publisher_port_ = 0;
    std::thread thread_;
};

} // namespace quarvane::online::testing
