/*
 * Connects to the matchmaking service and holds what its two clients share. connect_to_matches
 * walks a fixed chain: client, URL check, session, one bidirectional stream, hello frame out,
 * response frame in. It maps each step's failure to its own MatchesClientError alternative, which
 * text() renders. The endpoint helpers build service addresses from the process's endpoints.
 * pause_for, send_pulses and run_client_context are the coroutine pieces each client thread runs
 * on its own io_context.
 */
#include "core/online/matches_connection.h"

#include <cstdio>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/base/log_line.h"
#include "core/online/endpoints.h"

namespace quarvane::online {

namespace {

// Renders each alternative as its name with the payload's debug text in parentheses. std::visit
// needs an overload for every alternative, so adding one to the variant without a case here stops
// the build.
struct ErrorText {
    std::string operator()(const MatchesClientError::InvalidUrl& e) const {
        return fmt::format("InvalidUrl({})", net::debug_string(e.error));
    }
    std::string operator()(const MatchesClientError::ClientError& e) const {
        return fmt::format("ClientError({})", net::debug_string(e.error));
    }
    std::string operator()(const MatchesClientError::SessionError& e) const {
        return fmt::format("SessionError({})", net::debug_string(e.error));
    }
    std::string operator()(const MatchesClientError::HandshakeSerialize& e) const {
        return fmt::format("HandshakeSerialize({})", e.error.text());
    }
    std::string operator()(const MatchesClientError::HandshakeSend& e) const {
        return fmt::format("HandshakeSend({})", net::debug_string(e.error));
    }
    std::string operator()(const MatchesClientError::HandshakeRecv& e) const {
        return fmt::format("HandshakeRecv({})", net::debug_string(e.error));
    }
    std::string operator()(const MatchesClientError::HandshakeDeserialize& e) const {
        return fmt::format("HandshakeDeserialize({})", e.error.text());
    }
    std::string operator()(const MatchesClientError::HandshakePoliteFail& e) const {
        // The refusal reason prints as its enum name, e.g. HandshakePoliteFail(BadToken).
        return fmt::format("HandshakePoliteFail({})", variant_name(e.reason));
    }
    std::string operator()(const MatchesClientError::SendError& e) const {
        return fmt::format("SendError({})", net::debug_string(e.error));
    }
    std::string operator()(const MatchesClientError::RecvError& e) const {
        return fmt::format("RecvError({})", net::debug_string(e.error));
    }
};

// Appends ":" and the port to the base address chosen by use_dev_infra.
std::string endpoint_with_port(bool use_dev_infra, std::uint16_t port) {
    return fmt::format("{}:{}", matches_service_base_url(use_dev_infra), port);
}

} // namespace

std::string MatchesClientError::text() const {
    return std::visit(ErrorText{}, value);
}

std::string matches_service_base_url(bool use_dev_infra) {
    const OnlineEndpoints e = online_endpoints();
    return use_dev_infra ? e.matches_service_dev : e.matches_service;
}

std::string listings_reader_endpoint(bool use_dev_infra) {
    return endpoint_with_port(use_dev_infra, online_endpoints().listings_reader_port);
}

std::string listing_publisher_endpoint(bool use_dev_infra) {
    return endpoint_with_port(use_dev_infra, online_endpoints().listing_publisher_port);
}

void log_matches_client_error(const MatchesClientError& error) {
    print_err("Matches client error: {}", error.text());
}

asio::awaitable<std::expected<MatchesConnection, MatchesClientError>> connect_to_matches(std::string endpoint,
                                                                                         std::string token) {
    using E = MatchesClientError;
    net::WtClientConfig config;
    // Binds the local UDP socket to the IPv6 any-address with port 0, which leaves the choice of
    // port to the operating system.
    config.address = asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0);
    config.verify_certificate = true;
    config.extra_trusted_certificate_der = online_endpoints().test_authority_der;
    auto client = net::WtClient::create(co_await asio::this_coro::executor, std::move(config));
    if (!client) co_return std::unexpected(E{E::ClientError{std::move(client.error())}});

    // The parsed URL only validates the text; connect receives the original endpoint string.
    if (auto url = net::parse_https_url(endpoint); !url) {
        co_return std::unexpected(E{E::InvalidUrl{std::move(url.error())}});
    }
    auto session = co_await client->connect(endpoint);
    // A failed connect is reported as ClientError, like a failed client creation, not as
    // InvalidUrl.
    if (!session) co_return std::unexpected(E{E::ClientError{std::move(session.error())}});
    auto stream = co_await session->open_bi();
    if (!stream) co_return std::unexpected(E{E::SessionError{std::move(stream.error())}});

    net::WtMessageWriter writer(std::move(stream->send));
    // The stream's halves go to a frame writer and a frame reader; the reader refuses frames
    // longer than kMatchmakingFrameLimit.
    net::WtMessageReader reader(std::move(stream->recv), online::kMatchmakingFrameLimit);

    auto hello = encode_handshake_hello(token);
    if (!hello) co_return std::unexpected(E{E::HandshakeSerialize{std::move(hello.error())}});
    auto sent = co_await writer.write_message(*hello);
    if (!sent) {
        co_return std::unexpected(E{E::HandshakeSend{std::move(sent.error())}});
    }
    auto frame = co_await reader.read_message();
    if (!frame) co_return std::unexpected(E{E::HandshakeRecv{std::move(frame.error())}});
    auto response = decode_handshake_response(*frame);
    if (!response) co_return std::unexpected(E{E::HandshakeDeserialize{std::move(response.error())}});

    const V1Response& v1 = std::get<VersionedHandshakeResponse::V1>(response->value).response;
    // A well-formed response can still refuse the token; that refusal carries the service's reason
    // and ends the attempt before any connection is returned.
    if (const auto* err = std::get_if<AuthResult::Err>(&v1.auth_result.value)) {
        co_return std::unexpected(E{E::HandshakePoliteFail{err->reason}});
    }
    co_return MatchesConnection{std::move(*client), std::move(*session), std::move(writer),
                                std::move(reader)};
}

asio::awaitable<void> pause_for(std::chrono::milliseconds wait) {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    std::error_code ec;
    // redirect_error keeps a failed or cancelled wait from throwing; the code is dropped, so the
    // pause just ends early.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Each result is awaited apart from the test: GCC 12 miscompiles some co_await inside a condition.
asio::awaitable<void> send_pulses(net::WtMessageWriter writer, std::string pulse,
                                  std::chrono::milliseconds interval) {
    bool written = true;
    while (written) {
        auto result = co_await writer.write_message(pulse);
        written = result.has_value();
        if (written) co_await pause_for(interval);
    }
}

void run_client_context(const std::function<asio::awaitable<void>()>& make_task) {
    asio::io_context context;
    // The completion handler stops the context first, so run() returns as soon as the main task
    // ends and any other tasks on it are abandoned. A stored exception is then rethrown from
    // inside run() and leaves this call.
    asio::co_spawn(context, make_task(), [&context](std::exception_ptr failure) {
        context.stop();
        if (failure) std::rethrow_exception(failure);
    });
    context.run();
}

} // namespace quarvane::online
