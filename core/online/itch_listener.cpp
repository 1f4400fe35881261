#include "core/online/itch_listener.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "core/base/thread.h"
#include "core/base/utf8.h"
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

// True when the request carries an Origin header naming anything but `allowed`.
bool foreign_origin(const httplib::Request& request, const std::string& allowed) {
    const auto [first, last] = request.headers.equal_range("Origin");
    for (auto it = first; it != last; ++it) {
        if (it->second != allowed) return true;
    }
    return false;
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

void itch_jwt_http_handler(const httplib::Request& request, httplib::Response& response,
                           const Sender<ItchWizardMsg>& wizard, bool use_dev_infra) {
    // A plain-text POST needs no preflight, so a page of any site could otherwise post a token of its
    // own choosing. Browsers always name the page's origin; other local programs send none.
    if (foreign_origin(request, account_service_base_url(use_dev_infra))) {
        response.status = 403;
        response.set_content("forbidden", "text/plain");
        return;
    }
    const bool jwt = request.target == "/jwt";
    if (jwt && request.method == "POST") {
        (void)wizard.send(ItchWizardMsg{ItchWizardMsg::TokenReceived{utf8_lossy(request.body)}});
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
    const auto handler = [&wizard, use_dev_infra](const httplib::Request& request,
                                                  httplib::Response& response) {
        itch_jwt_http_handler(request, response, wizard, use_dev_infra);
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

    std::atomic<bool> ended{false};
    std::thread accept([&] {
        server.listen_after_bind();
        ended = true;
    });
    cancel.wait();
    // A stop that comes before the accept loop has started would be lost: wait for the loop first.
    while (!server.is_running() && !ended)
        std::this_thread::yield();
    server.stop();
    accept.join();
}

void itch_listener_thread_main(Sender<ItchWizardMsg> wizard, CancellationToken cancel, bool use_dev_infra,
                               ItchListenerOptions options) {
    itch_jwt_listener(wizard, cancel, use_dev_infra, options);
}

void start_itch_listener(Sender<ItchWizardMsg> wizard, CancellationToken cancel, bool use_dev_infra,
                         ItchListenerOptions options) {
    try {
        spawn_thread([wizard = std::move(wizard), cancel = std::move(cancel), use_dev_infra,
                      options = std::move(options)]() mutable {
            itch_listener_thread_main(std::move(wizard), std::move(cancel), use_dev_infra,
                                      std::move(options));
        }).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "failed to spawn thread\n");
        std::fflush(stderr);
        std::abort();
    }
}

} // namespace quarvane::online
