#pragma once

// What a joining player's client is asked to join, why its connection ended, and its waits.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/net/net_error.h"
#include "core/net/url.h"
#include "core/net/wt_message_errors.h"
#include "core/online/listings_reader.h"
#include "core/online/matches_connection.h"

namespace quarvane::client {

// What to join: an address as the player typed it, or a matchmaking listing's UUID as text. Both are
// read by the connection task, so that whatever the player typed ends as an error or a connection.
struct JoinTarget {
    struct Url {
        std::string text;
    };
    struct ListingUuid {
        std::string text;
    };
    std::variant<Url, ListingUuid> value;
};

// Why a connection attempt ended. Its text is the variant's name with the payload's own text in
// parentheses: "InvalidUrl(EmptyHost)", "NoResponseFromMatchServerRequest".
struct ClientConnectionError {
    struct InvalidUrl {
        net::UrlParseError kind;
    };
    struct InvalidServerUuid {
        std::string error;
    };
    struct ListingsReaderClient {
        online::MatchesClientError error;
    };
    struct ClientError {
        net::NetError error;
    };
    struct SessionError {
        net::NetError error;
    };
    struct SendError {
        net::WtMessageWriteError error;
    };
    struct RecvError {
        net::WtMessageReadError error;
    };
    struct NoResponseFromMatchServerRequest {};
    struct CancelledWhileWaitingOnMatchesServerResponse {};

    using Variant = std::variant<InvalidUrl, InvalidServerUuid, ListingsReaderClient, ClientError,
                                 SessionError, SendError, RecvError, NoResponseFromMatchServerRequest,
                                 CancelledWhileWaitingOnMatchesServerResponse>;
    Variant value;

    std::string text() const;
};

// How a connection that was made came to its end, as far as this side can tell. The server's refusal
// and its dropping of a player both close the session with the same code and no reason, so what tells
// them apart is whether anything had come from the server before.
enum class ConnectionEnd {
    Left,           // this player left: the game is being torn down
    NotAdmitted,    // the server closed the connection before it sent anything
    ClosedByServer, // the server closed this player's session after letting the player in
    HostLeft,       // the server ended the session with code 0, or the connection without a session code:
                    // its game ended
    NoAnswer,       // nothing came from the server for the transport's idle time
    Lost,           // the stream failed in any other way
};

// The joined game's end text for an end; none when the player left.
std::optional<std::string> connection_end_text(ConnectionEnd end);

// The joined game's end text for a failed attempt, in words the player can act on: what went wrong and
// what to check (the address's form, the host name, whether the game is hosted and reachable). The
// typed address of `target` is quoted; the error's own text is the detail for standard error.
std::string connection_failure_text(const ClientConnectionError& error, const JoinTarget& target);

// The client's waits and fixed values in one place, so that tests can shorten them.
struct ClientTimings {
    // Between two looks at the listings reader's events while waiting for the server's address.
    std::chrono::milliseconds listing_poll{500};
    // Giving up on the server's address, counted in whole seconds from the queued request.
    std::chrono::seconds address_give_up{30};
    // Between keep-alive pulses; the first goes at once.
    std::chrono::milliseconds keep_alive{5000};
    // The port of a URL that gives none.
    std::uint16_t default_port = 443;
    // The application error code of the session's final close (its reason is empty).
    std::uint32_t close_code = 2;
    // How long the final close may take to reach the server before the client's runtime stops.
    std::chrono::milliseconds close_linger{1000};
    // The listings reader of a join through a listing.
    online::ListingsReaderTimings listings_reader{};
};

} // namespace quarvane::client
