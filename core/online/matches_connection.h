#pragma once

// One connection to the matchmaking service, as the listings reader and the listing publisher make
// it: a verified WebTransport session, one bidirectional stream of frames, and the handshake in which
// the client presents its account token before anything else is exchanged.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/base/json/error.h"
#include "core/net/net_error.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_errors.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/net/wt_session.h"
#include "core/online/matches_messages.h"

namespace quarvane::online {

// The longest frame the matchmaking clients accept from the service.
inline constexpr std::uint64_t kMatchmakingFrameLimit = 4 * 1024 * 1024;

// Why a connection to the matchmaking service failed or ended. Text form: the variant's name and its
// payload's debug form in parentheses, e.g. "HandshakePoliteFail(BadToken)".
struct MatchesClientError {
    struct InvalidUrl {
        net::NetError error;
    };
    struct ClientError {
        net::NetError error;
    };
    struct SessionError {
        net::NetError error;
    };
    struct HandshakeSerialize {
        json::Error error;
    };
    struct HandshakeSend {
        net::WtMessageWriteError error;
    };
    struct HandshakeRecv {
        net::WtMessageReadError error;
    };
    struct HandshakeDeserialize {
        json::Error error;
    };
    struct HandshakePoliteFail {
        AuthFailReason reason = AuthFailReason::BadToken;
    };
    struct SendError {
        net::WtMessageWriteError error;
    };
    struct RecvError {
        net::WtMessageReadError error;
    };
    std::variant<InvalidUrl, ClientError, SessionError, HandshakeSerialize, HandshakeSend, HandshakeRecv,
                 HandshakeDeserialize, HandshakePoliteFail, SendError, RecvError>
        value;

    std::string text() const;
};

// "https://matches." (or "https://matches-test." with `use_dev_infra`) and the service domain.
std::string matches_service_base_url(bool use_dev_infra);
// The base address, ":" and the listings reader's port (8432) or the publisher's (8433).
std::string listings_reader_endpoint(bool use_dev_infra);
std::string listing_publisher_endpoint(bool use_dev_infra);

// What a successful handshake leaves to its caller.
struct MatchesConnection {
    net::WtClient client;
    net::WtSession session;
    net::WtMessageWriter writer;
    net::WtMessageReader reader;
};

// Connects to `endpoint`, verifying the service's certificate against the system's roots and the
// test authority of the process's endpoints, opens one stream and passes the handshake with `token`.
// No step has a time limit of its own: a service that never answers waits until the transport fails.
asio::awaitable<std::expected<MatchesConnection, MatchesClientError>> connect_to_matches(std::string endpoint,
                                                                                         std::string token);

// "Matches client error: {}\n" on standard error.
void log_matches_client_error(const MatchesClientError& error);

// ---- what both clients' threads share ---------------------------------------------------------------

// Waits on the calling task's executor.
asio::awaitable<void> pause_for(std::chrono::milliseconds wait);

// Writes `pulse` as one frame, then every `interval`; ends silently at the first failed write.
asio::awaitable<void> send_pulses(net::WtMessageWriter writer, std::string pulse,
                                  std::chrono::milliseconds interval);

// Runs the task made by `make_task` on one io_context that this thread alone runs, until the task
// ends; the tasks it left on the context end with it. A broken invariant inside any of them leaves
// through this call, to the thread's entry point.
void run_client_context(const std::function<asio::awaitable<void>()>& make_task);

} // namespace quarvane::online
