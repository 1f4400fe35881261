#include "core/online/itch_listener.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>
#include <httplib.h>

#include "core/base/broken_invariant.h"
#include "core/base/spawn_or_stop.h"
#include "core/base/thread.h"
#include "core/base/utf8.h"
#include "core/online/account_requests.h"
#include "core/online/endpoints.h"

namespace quarvane::online {

namespace {

// The account service's base address with ':' and '/' percent-encoded, as a query value.
std::string encode_base_url(std::string_view base) {
    std::string out;
    out.reserve(base.size() + 16);
    for (const char c : base) {
        if (c == ':') {
            out += "%3A";
        } else if (c == '/') {
            out += "%2F";
        } else {
            out += c;
        }
    }
    return out;
}

// True when the request names its origin, and every Origin header it carries names `allowed`.
bool from_origin(const httplib::Request& request, const std::string& allowed) {
    const auto [first, last] = request.headers.equal_range("Origin");
    if (first == last) return false;
    for (auto it = first; it != last; ++it) {
        if (it->second != allowed) return false;
    }
    return true;
}

using FetchedKey = std::expected<net::Ed25519PublicKey, JwtPubkeyError>;

asio::awaitable<void> fetch_key_into(std::optional<FetchedKey>& key, bool use_dev_infra,
                                     CancellationToken cancel) {
    key.emplace(co_await fetch_jwt_pubkey(use_dev_infra, std::move(cancel)));
}

// Runs the key's fetch to its end on this thread.
FetchedKey fetch_key(bool use_dev_infra, CancellationToken cancel) {
    asio::io_context io;
    std::optional<FetchedKey> key;
    asio::co_spawn(io, fetch_key_into(key, use_dev_infra, std::move(cancel)), [](std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
    });
    io.run();
    if (!key) broken_invariant("the key's fetch ended without an answer");
    return std::move(*key);
}

} // namespace

std::string_view itch_store_web_host() {
    return QUARVANE_STORE_WEB_HOST;
}

std::string itch_oauth_url(bool use_dev_infra, std::optional<std::uint16_t> port) {
    std::string url = fmt::format(
        "https://{}/user/oauth?client_id={}&scope=profile%3Ame&response_type=token&redirect_uri={}"
        "%2Fv1%2Fitch%2Fauth-callback&state=123.45",
        itch_store_web_host(), use_dev_infra ? kItchTestClientId : kItchClientId,
        encode_base_url(account_service_base_url(use_dev_infra)));
    if (port) url += fmt::format("&state={}", *port);
    return url;
}

void cors_response(httplib::Response& response, bool use_dev_infra) {
    response.set_header("Access-Control-Allow-Origin", account_service_base_url(use_dev_infra));
    response.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
    response.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
}

ItchTokenCheck account_service_token_check(bool use_dev_infra, CancellationToken cancel,
                                           std::function<UnixTime()> now) {
    struct Key {
        std::mutex lock;
        std::optional<net::Ed25519PublicKey> key;
    };
    auto cached = std::make_shared<Key>();
    return [cached, use_dev_infra, cancel = std::move(cancel),
            now = std::move(now)](const std::string& token) -> std::optional<ItchTokenRefusal> {
        std::optional<net::Ed25519PublicKey> key;
        {
            // One fetch at a time: requests that come together wait for the first one's key.
            std::lock_guard guard(cached->lock);
            if (!cached->key) {
                auto fetched = fetch_key(use_dev_infra, cancel);
                if (!fetched) return ItchTokenRefusal{ItchTokenRefusal::Kind::NoKey, fetched.error().debug()};
                cached->key = std::move(*fetched);
            }
            key = cached->key;
        }
        auto content = validate_token(token, *key, now());
        if (!content) return ItchTokenRefusal{ItchTokenRefusal::Kind::Invalid, content.error().debug()};
        if (!std::holds_alternative<TokenContent::TormuvaleAuth>(content->value))
            return ItchTokenRefusal{ItchTokenRefusal::Kind::Invalid, "not a login token"};
        return std::nullopt;
    };
}

void itch_jwt_http_handler(const httplib::Request& request, httplib::Response& response,
                           const Sender<ItchWizardMsg>& wizard, bool use_dev_infra,
                           const ItchTokenCheck& check) {
    // A plain-text POST needs no preflight, so a page of any site could otherwise post a token of its
    // own choosing. The account service's page is a browser page, and browsers always name the page's
    // origin: a request that names none comes from some other program.
    if (!from_origin(request, account_service_base_url(use_dev_infra))) {
        response.status = 403;
        response.set_content("forbidden", "text/plain");
        return;
    }
    const bool jwt = request.target == "/jwt";
    if (jwt && request.method == "POST") {
        std::string token = utf8_lossy(request.body);
        if (const std::optional<ItchTokenRefusal> refused = check(token)) {
            const bool no_key = refused->kind == ItchTokenRefusal::Kind::NoKey;
            response.status = no_key ? 503 : 401;
            response.set_content(no_key ? "cannot check the token" : "invalid token", "text/plain");
            cors_response(response, use_dev_infra);
            return;
        }
        (void)wizard.send(ItchWizardMsg{ItchWizardMsg::TokenReceived{std::move(token)}});
        response.status = 200;
        response.set_content("ok", "text/plain");
        cors_response(response, use_dev_infra);
    } else if (jwt && request.method == "OPTIONS") {
        response.status = 204;
        cors_response(response, use_dev_infra);
    } else {
        response.status = 404;
        response.set_content("not found", "text/plain");
    }
}

void itch_jwt_listener(const Sender<ItchWizardMsg>& wizard, const CancellationToken& cancel,
                       bool use_dev_infra, const ItchListenerOptions& options) {
    httplib::Server server;
    server.set_payload_max_length(kItchMaxBodyBytes);
    const ItchTokenCheck check = account_service_token_check(use_dev_infra, cancel);
    const auto handler = [&wizard, &check, use_dev_infra](const httplib::Request& request,
                                                          httplib::Response& response) {
        itch_jwt_http_handler(request, response, wizard, use_dev_infra, check);
    };
    // Every method the server knows reaches the one handler, which does the routing itself on the raw
    // target (the server's own path is decoded and loses the query).
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    errno = 0;
    const int port = server.bind_to_any_port(options.host);
    if (port <= 0) {
        const int code = errno;
        // The status line names what failed; this says where and why.
        std::string why = code != 0 ? fmt::format("{}: {}", options.host, std::strerror(code))
                                    : fmt::format("{}: cannot bind", options.host);
        (void)wizard.send(ItchWizardMsg{ItchWizardMsg::ListenError{std::move(why)}});
        return;
    }
    (void)wizard.send(ItchWizardMsg{ItchWizardMsg::ListeningOnPort{static_cast<std::uint16_t>(port)}});

    // A stop that comes before the accept loop runs would be lost, so the stop waits for the loop. The
    // loop is running once it makes its task queue, or over once listening returns.
    std::mutex lock;
    std::condition_variable changed;
    bool running_or_over = false;
    const auto tell = [&] {
        std::lock_guard guard(lock);
        running_or_over = true;
        changed.notify_all();
    };
    server.new_task_queue = [make = server.new_task_queue, &tell] {
        tell();
        return make();
    };
    std::thread accept([&] {
        server.listen_after_bind();
        tell();
    });
    cancel.wait();
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return running_or_over; });
    }
    server.stop();
    accept.join();
}

void itch_listener_thread_main(Sender<ItchWizardMsg> wizard, CancellationToken cancel, bool use_dev_infra,
                               ItchListenerOptions options) {
    itch_jwt_listener(wizard, cancel, use_dev_infra, options);
}

void start_itch_listener(Sender<ItchWizardMsg> wizard, CancellationToken cancel, bool use_dev_infra,
                         ItchListenerOptions options) {
    spawn_or_stop([wizard = std::move(wizard), cancel = std::move(cancel), use_dev_infra,
                   options = std::move(options)]() mutable {
        itch_listener_thread_main(std::move(wizard), std::move(cancel), use_dev_infra, std::move(options));
    }).detach();
}

} // namespace quarvane::online
