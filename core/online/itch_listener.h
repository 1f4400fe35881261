#pragma once

// The itch.io login's non-screen parts: the wizard's messages, the store's OAuth address, and the
// local listener to which the account service's callback page in the player's browser hands the login
// token. The listener serves plain HTTP on 127.0.0.1 only (the browser runs on this machine) and
// answers requests that name the account service's origin alone: that page is a browser page, and
// browsers always name it. Any local program can name an origin too, so a handed-over token becomes
// the login only once the account service's key has vouched for it: signed by the service, not
// expired, and a login token. What still passes is a genuine login of some account: another local
// user who holds one can log the player in as that account, if it hands it over before the browser.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/online/tokens.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace quarvane::online {

struct ItchWizardMsg {
    struct Cancel {};
    struct LaunchBrowser {};
    struct CopyUrl {};
    struct SubmitClipboard {};
    // The listener could not open its socket.
    struct ListenError {
        std::string error;
    };
    // The listener's port, sent once after the socket is open.
    struct ListeningOnPort {
        std::uint16_t port;
    };
    // One accepted hand-over.
    struct TokenReceived {
        std::string token;
    };
    using Variant = std::variant<Cancel, LaunchBrowser, CopyUrl, SubmitClipboard, ListenError,
                                 ListeningOnPort, TokenReceived>;
    Variant value;
};

inline constexpr std::string_view kItchClientId = "4e1b9d7c0f2a8e6d3c5b1f9a7e0d2c84";
inline constexpr std::string_view kItchTestClientId = "9c2e7a0f5d3b8e1c6a4f0d9b2e7c5a13";

// The store's web host, a constant of the build.
std::string_view itch_store_web_host();

// The store's OAuth page for the environment, ending with "&state=123.45"; once the listener's port
// is known, followed by "&state=" and the port.
std::string itch_oauth_url(bool use_dev_infra, std::optional<std::uint16_t> port = std::nullopt);

// The largest hand-over accepted; a larger body is answered 413.
inline constexpr std::size_t kItchMaxBodyBytes = 64 * 1024;

// Why a handed-over token does not become the login.
struct ItchTokenRefusal {
    enum class Kind {
        // The account service's key could not be had: nothing can be vouched for now.
        NoKey,
        // Not signed by the service, expired, unreadable, or not a login token.
        Invalid,
    };
    Kind kind = Kind::Invalid;
    std::string why;
};

// Checks a handed-over token before it is forwarded: nothing when it may become the login.
using ItchTokenCheck = std::function<std::optional<ItchTokenRefusal>(const std::string& token)>;

// The account service's check: the service's key, fetched at the first token and kept while the
// listener lives (fetched again after a failure), then the signature, the lifetime at `now()` and
// the kind. A fetch ends early once `cancel` is cancelled.
ItchTokenCheck account_service_token_check(bool use_dev_infra, CancellationToken cancel,
                                           std::function<UnixTime()> now = &UnixTime::now);

// Where the listener binds; tests give an address that cannot be bound to see the failure.
struct ItchListenerOptions {
    std::string host = "127.0.0.1";
};

// The three CORS headers, the origin being the account service's base address for the environment.
void cors_response(httplib::Response& response, bool use_dev_infra);

// One request: POST or OPTIONS on exactly "/jwt" from the account service's origin; a request without
// an origin or with another one is answered 403 "forbidden" and forwards nothing, anything else 404
// "not found". A posted token is forwarded only once `check` has passed it; else the answer is 401
// "invalid token", or 503 "cannot check the token" when the service's key could not be had, with the
// CORS headers either way, so that the service's page can tell the player.
void itch_jwt_http_handler(const httplib::Request& request, httplib::Response& response,
                           const Sender<ItchWizardMsg>& wizard, bool use_dev_infra,
                           const ItchTokenCheck& check);

// Opens the socket and serves until `cancel` is cancelled; on the calling thread. The socket is
// closed before it returns.
void itch_jwt_listener(const Sender<ItchWizardMsg>& wizard, const CancellationToken& cancel,
                       bool use_dev_infra, const ItchListenerOptions& options = {});

// The listener thread's body.
void itch_listener_thread_main(Sender<ItchWizardMsg> wizard, CancellationToken cancel, bool use_dev_infra,
                               ItchListenerOptions options = {});

// Starts the listener thread (unnamed, detached); it ends on its own once `cancel` is cancelled. A
// failure to start it ends the program.
void start_itch_listener(Sender<ItchWizardMsg> wizard, CancellationToken cancel, bool use_dev_infra,
                         ItchListenerOptions options = {});

} // namespace quarvane::online
