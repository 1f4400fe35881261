#pragma once

// The one HTTP(S) client of the core, on libcurl: the update check and the account service's requests.
// Peer and host verification are always on; only the schemes the request allows are used and
// redirects are never followed (a 3xx answer comes back to the caller like any other status), so a
// request's headers never reach a second host. libcurl adds no header of its own beyond the ones HTTP
// needs (host, length, accept): no user agent unless asked, no content type and no "Expect:" for a
// body. Nothing here prints a request's headers or bodies.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/base/cancellation.h"

namespace quarvane::net {

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    std::string url;
    // Schemes the request may use, as libcurl names them ("https", or "http,https").
    std::string protocols = "https";
    // Sent as given, in this order.
    std::vector<std::pair<std::string, std::string>> headers;
    // The raw bytes of a POST's body (empty: a body of length 0).
    std::string body;
    // The most body bytes accepted; a larger body fails the request while it is received. None: the
    // whole body is read.
    std::optional<std::size_t> max_body_bytes;
    // Reads the body of a 2xx answer only: any other answer ends once its status is known, with an
    // empty body.
    bool body_of_success_only = false;
    std::optional<std::string> user_agent;
    // A PEM file of trusted authorities that replaces the system's roots.
    std::optional<std::string> trusted_authority_file;
    // How long the answer's status and headers may take after the request starts, then how long the
    // body may take after them. None: no limit.
    std::optional<std::chrono::milliseconds> answer_timeout;
    std::optional<std::chrono::milliseconds> body_timeout;
};

struct HttpResponse {
    long status = 0;
    std::string body; // the raw bytes
};

struct HttpError {
    enum class Kind {
        Setup,     // the client could not be made or refused an option
        Transport, // no connection, TLS refused, the connection broke
        TooLarge,  // the body passed max_body_bytes
        TimedOut,  // answer_timeout or body_timeout passed
        Cancelled, // a cancellation token was cancelled
        Status,    // not made here: for callers that count the answer's status as a failure
    };
    Kind kind = Kind::Transport;
    std::string message; // one line; never quotes the request's headers or body
};

// Makes the request on the calling thread and waits for it. It ends early, with Cancelled, soon after
// any of `cancel` is cancelled.
std::expected<HttpResponse, HttpError> http_request(const HttpRequest& request,
                                                    const std::vector<CancellationToken>& cancel = {});

// The same request on a thread of its own, awaited from an Asio task (which resumes on its own
// executor). Cancelling `cancel`, or the awaiting task, ends the request; the thread is joined before
// the task goes on.
asio::awaitable<std::expected<HttpResponse, HttpError>> async_http_request(HttpRequest request,
                                                                           CancellationToken cancel);

// One HTTP(S) GET whose 2xx body is read as text, for the update check: the body limit is enforced
// while receiving, so no more than `max_bytes` is ever buffered, and the user agent is "quarvane".
// The body of a 2xx answer as valid UTF-8 text, or one line saying why there is none: the transfer
// failed (no connection, TLS, ...), the status was not 2xx, the body passed the limit or is not UTF-8.
std::expected<std::string, std::string> http_get_text(const std::string& url, std::size_t max_bytes);

} // namespace quarvane::net
