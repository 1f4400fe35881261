#include "core/client/connection_task.h"

#include <cstdio>
#include <source_location>
#include <string_view>
#include <utility>
#include <variant>

#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/base/async_recv.h"
#include "core/base/broken_invariant.h"
#include "core/base/json/debug.h"
#include "core/base/log_line.h"
#include "core/base/quote_text.h"
#include "core/base/task.h"
#include "core/base/thread.h"
#include "core/base/uuid.h"
#include "core/client/typed_address.h"
#include "core/multiplayer/client_dispatch.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_msg.h"
#include "core/net/holepunch.h"
#include "core/net/url.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_reader.h"
#include "core/online/account_requests.h"
#include "core/online/listings_reader.h"
#include "core/online/matches_messages.h"

namespace quarvane::client {

using namespace asio::experimental::awaitable_operators;
using front_state::FrontEvent;

namespace {

void out(const std::string& line) {
    print_line(stdout, line + "\n");
}
void err(const std::string& line) {
    print_line(stderr, line + "\n");
}

// "[core/client/connection_task.cpp:123]": where a debug line was written, relative to the source tree.
std::string source_place(const std::source_location& where = std::source_location::current()) {
    std::string_view file = where.file_name();
    if (const std::size_t core = file.rfind("core/"); core != std::string_view::npos)
        file.remove_prefix(core);
    return fmt::format("[{}:{}]", file, where.line());
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds wait) {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Ends the attempt abnormally: the client thread reports it as its failure, the program goes on.
[[noreturn]] void abnormal_end(std::string why) {
    broken_invariant(std::move(why));
}

std::string listings_text(const online::ListingsMap& listings) {
    std::string text = "{\n";
    for (const auto& [uuid, info] : listings) {
        text += fmt::format("    {}: {:?},\n", uuid.to_string(), info);
    }
    text += "}";
    return text;
}

// The address the connection dials: the parsed URL with its port spelled out, so that the transport
// reads exactly what this parser decided. Schemes other than https pass through unchanged and are
// refused by the transport.
std::string dial_text(const net::Url& url, std::uint16_t default_port) {
    if (url.scheme != "https" || !url.host || !url.username.empty() || !url.password.empty()) {
        return url.serialize();
    }
    std::string text =
        "https://" + *url.host + ":" + std::to_string(url.port.value_or(default_port)) + url.path;
    if (url.query) text += "?" + *url.query;
    return text;
}

// The listing road: asks the matchmaking service for the server's address, has the server punch a
// hole towards this endpoint and sends one datagram of our own. The URL to connect to, or why not.
asio::awaitable<std::expected<std::string, ClientConnectionError>>
find_listed_server(const std::string& listing_text, ClientTaskInputs& in, const net::WtClient& client,
                   std::uint16_t local_port, std::optional<online::ListingsReaderClient>& reader) {
    out("connect thru infra...");
    auto [events_tx, events_rx] = make_channel<online::ListingsReaderEvent>();
    const auto listing = Uuid::parse(listing_text);
    if (!listing)
        co_return std::unexpected(
            ClientConnectionError{ClientConnectionError::InvalidServerUuid{listing.error()}});
    const auto* jwt = std::get_if<multiplayer::JwtOrUnauth::Jwt>(&in.authentication.value);
    if (jwt == nullptr) {
        err("Can't connect thru infra, because we don't have a JWT.");
        abnormal_end("a join through a listing needs a login");
    }
    reader.emplace(online::ListingsReaderClient::start(in.use_dev_infra, jwt->token.text,
                                                       std::move(events_tx), in.timings.listings_reader));
    reader->want_to_connect(*listing, true, std::nullopt);
    out("connection request issued to client");
    const auto started = std::chrono::steady_clock::now();

    std::optional<online::SocketAddr> address;
    while (!address) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        if (waited >= in.timings.address_give_up) {
            co_return std::unexpected(
                ClientConnectionError{ClientConnectionError::NoResponseFromMatchServerRequest{}});
        }
        if (in.cancel.is_cancelled()) {
            co_return std::unexpected(
                ClientConnectionError{ClientConnectionError::CancelledWhileWaitingOnMatchesServerResponse{}});
        }
        co_await sleep_for(in.timings.listing_poll);
        out("still waiting on server url");
        while (!address) {
            auto event = events_rx.try_recv();
            if (!event) break;
            if (auto* changed = std::get_if<online::ListingsReaderEvent::ListingsChanged>(&event->value)) {
                const auto guard = online::ListingsReaderClient::state(changed->listings);
                out("got listings from reader client: " + listings_text(*guard));
            } else if (auto* status = std::get_if<online::ListingsReaderEvent::Status>(&event->value)) {
                out(fmt::format("listings reader state updated: {}", json::debug_string(status->text)));
            } else {
                address = std::get<online::ListingsReaderEvent::ServerAddress>(event->value).address;
            }
        }
    }
    const std::string address_text = online::socket_addr_text(*address);
    out(fmt::format("got server addr {}", address_text));
    reader->want_server_punchout(*listing, local_port, true, address->port());
    out("game server punchout requested issued to client");
    // The server's burst opens its side; this one datagram opens ours. A send that fails changes nothing.
    const auto datagram = net::make_holepunch_payload("client");
    (void)client.send_datagram(datagram, *address);
    co_return "https://" + address_text;
}

asio::awaitable<std::size_t> read_and_dispatch(net::WtMessageReader& reader, const AllProtos& protos,
                                               const Sender<sim::SimOutputMsg>& sim_output,
                                               const Sender<sim::InfoUpdate>& info_updates,
                                               const Sender<front_state::FrontEvent>& front_events,
                                               std::optional<std::size_t> frame_limit) {
    std::size_t frames = 0;
    for (; !frame_limit || frames < *frame_limit; ++frames) {
        auto frame = co_await reader.read_message();
        if (!frame) {
            // A read cut short by the cancellation is no failure of the server's.
            const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() == asio::cancellation_type::none) {
                err("Failed to get server message: " + net::debug_string(frame.error()));
            }
            co_return frames;
        }
        // A destination that is gone means the game is being torn down; the token ends the loop then.
        (void)multiplayer::dispatch_game_msg_to_client(*frame, protos, sim_output, info_updates,
                                                       front_events);
    }
    co_return frames;
}

// The identity proof, requested on a thread of its own so that leaving the game never waits for the
// account service: on cancellation the request is abandoned here and ends by itself there.
asio::awaitable<std::optional<std::expected<std::string, net::HttpError>>>
request_identity_proof(bool use_dev_infra, std::string login_token, const CancellationToken& cancel) {
    auto [tx, rx] = make_channel<std::expected<std::string, net::HttpError>>();
    spawn_thread([use_dev_infra, token = std::move(login_token), cancel, tx = std::move(tx)]() mutable {
        asio::io_context context(1);
        asio::co_spawn(context, online::mint_peer_ownership_proof(use_dev_infra, std::move(token), cancel),
                       [&tx](std::exception_ptr failure, std::expected<std::string, net::HttpError> proof) {
                           if (failure) std::rethrow_exception(failure);
                           (void)tx.send(std::move(proof));
                       });
        context.run();
    }).detach();
    auto outcome = co_await (cancel.async_wait() || rx.async_recv());
    if (outcome.index() == 0) co_return std::nullopt;
    auto& proof = std::get<1>(outcome);
    if (!proof) {
        co_return std::expected<std::string, net::HttpError>(
            std::unexpect,
            net::HttpError{net::HttpError::Kind::Transport, "the request's thread ended abnormally"});
    }
    co_return std::move(*proof);
}

// Why the stream failed, once the server's own close has had a bounded moment to arrive: a failed
// read often comes before the session's close code, which travels on another stream.
asio::awaitable<ConnectionEnd> judge_end(net::WtSession& session, bool admitted,
                                         const ClientTimings& timings) {
    if (!session.close_info()) co_await (session.closed() || sleep_for(timings.close_linger));
    const std::optional<net::CloseInfo> close = session.close_info();
    if (!close) co_return ConnectionEnd::Lost;
    switch (close->kind) {
    case net::CloseKind::IdleTimeout:
        co_return ConnectionEnd::NoAnswer;
    case net::CloseKind::PeerApplication:
    case net::CloseKind::PeerTransport: {
        // Code 0 is a session ended with no verdict on the player: the server's game has ended, as
        // when its whole connection closes without a session code.
        const std::optional<std::uint32_t> code = close->webtransport_code();
        if (code == 0u) co_return ConnectionEnd::HostLeft;
        if (!admitted) co_return ConnectionEnd::NotAdmitted;
        co_return code ? ConnectionEnd::ClosedByServer : ConnectionEnd::HostLeft;
    }
    default:
        co_return ConnectionEnd::Lost;
    }
}

// Closes the session and gives the close a bounded moment to reach the server before the client's
// runtime stops.
asio::awaitable<void> close_session(net::WtSession& session, const ClientTimings& timings) {
    session.close(timings.close_code, "");
    co_await (session.closed() || sleep_for(timings.close_linger));
}

// The end of a connection that was cancelled or has run its course: the session is closed as above
// and the task ends with `end`, by default the player's own leaving.
asio::awaitable<ConnectionEnd> end_connection(net::WtSession& session, const ClientTimings& timings,
                                              ConnectionEnd end = ConnectionEnd::Left) {
    out("CLOSING CONNECTION SCOPE");
    co_await close_session(session, timings);
    co_return end;
}

// Who the hello says the player is. The login token pays for a proof of who the player is; the token
// itself never reaches the server. Nothing when the task is cancelled while the proof is requested.
asio::awaitable<std::optional<multiplayer::JwtOrUnauth>> hello_authentication(const ClientTaskInputs& in,
                                                                              net::WtSession& session) {
    const auto* jwt = std::get_if<multiplayer::JwtOrUnauth::Jwt>(&in.authentication.value);
    if (jwt == nullptr) co_return in.authentication;
    auto requested = co_await request_identity_proof(in.use_dev_infra, jwt->token.text, in.cancel);
    if (!requested || in.cancel.is_cancelled()) co_return std::nullopt;
    auto& proof = *requested;
    if (!proof) {
        err("Failed to get peer ownership proof JWT: " + online::describe(proof.error()));
        session.close(in.timings.close_code, "");
        abnormal_end("no identity proof for the hello");
    }
    co_return multiplayer::JwtOrUnauth{multiplayer::JwtOrUnauth::Jwt{json::SecretText{std::move(*proof)}}};
}

} // namespace

std::string ClientConnectionError::text() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, InvalidUrl>) {
                return fmt::format("InvalidUrl({})", net::url_parse_error_name(e.kind));
            } else if constexpr (std::is_same_v<T, InvalidServerUuid>) {
                return "InvalidServerUuid(" + e.error + ")";
            } else if constexpr (std::is_same_v<T, ListingsReaderClient>) {
                return "ListingsReaderClient(" + e.error.text() + ")";
            } else if constexpr (std::is_same_v<T, ClientError>) {
                return "ClientError(" + net::debug_string(e.error) + ")";
            } else if constexpr (std::is_same_v<T, SessionError>) {
                return "SessionError(" + net::debug_string(e.error) + ")";
            } else if constexpr (std::is_same_v<T, SendError>) {
                return "SendError(" + net::debug_string(e.error) + ")";
            } else if constexpr (std::is_same_v<T, RecvError>) {
                return "RecvError(" + net::debug_string(e.error) + ")";
            } else if constexpr (std::is_same_v<T, NoResponseFromMatchServerRequest>) {
                return "NoResponseFromMatchServerRequest";
            } else {
                return "CancelledWhileWaitingOnMatchesServerResponse";
            }
        },
        value);
}

std::optional<std::string> connection_end_text(ConnectionEnd end) {
    switch (end) {
    case ConnectionEnd::Left:
        return std::nullopt;
    case ConnectionEnd::NotAdmitted:
        return "The game server closed the connection without letting you in. The join password may be "
               "wrong, or the server may not allow guests.";
    case ConnectionEnd::ClosedByServer:
        return "The game server closed the connection.";
    case ConnectionEnd::HostLeft:
        return "The host left the game.";
    case ConnectionEnd::NoAnswer:
        return "The game server stopped answering.";
    case ConnectionEnd::Lost:
        break;
    }
    return "The connection to the game server was lost.";
}

asio::awaitable<std::expected<ConnectionEnd, ClientConnectionError>>
client_connection_task(ClientTaskInputs in) {
    const auto executor = co_await asio::this_coro::executor;
    using Error = ClientConnectionError;

    out("building client");
    auto client = net::WtClient::create(executor, net::WtClientConfig{});
    if (!client)
        abnormal_end("Failed to build the WebTransport client: " + net::debug_string(client.error()));
    const std::uint16_t local_port = client->local_port();
    err(fmt::format("{} local_port = {}", source_place(), local_port));
    if (!in.front_events.send(FrontEvent{FrontEvent::LocalPort{local_port}})) {
        abnormal_end("the game's event receiver is gone");
    }

    // Held until the task ends; dropping it stops the reader.
    std::optional<online::ListingsReaderClient> listings_reader;
    std::string url_text;
    if (const auto* typed = std::get_if<JoinTarget::Url>(&in.target.value)) {
        url_text = typed_server_url(typed->text);
    } else {
        const std::string listing = std::get<JoinTarget::ListingUuid>(in.target.value).text;
        auto found = co_await find_listed_server(listing, in, *client, local_port, listings_reader);
        if (!found) co_return std::unexpected(std::move(found.error()));
        url_text = std::move(*found);
    }

    out(fmt::format("connect to url... {}", quote_text(url_text, C1Controls::Escape)));
    out(fmt::format("parsing url from: '{}'...", url_text));
    const auto url = net::parse_absolute_url(url_text);
    if (!url) co_return std::unexpected(Error{Error::InvalidUrl{url.error()}});
    out(fmt::format("spawning connection to {}", url->serialize()));

    const std::string dial = dial_text(*url, in.timings.default_port);
    auto connecting = co_await (in.cancel.async_wait() || client->connect(dial));
    if (connecting.index() == 0) co_return ConnectionEnd::Left;
    auto& connected = std::get<1>(connecting);
    if (!connected) co_return std::unexpected(Error{Error::ClientError{std::move(connected.error())}});
    net::WtSession session = std::move(*connected);

    out("connection opening bidirectional");
    auto opening = co_await (in.cancel.async_wait() || session.open_bi());
    if (opening.index() == 0) co_return co_await end_connection(session, in.timings);
    auto& opened = std::get<1>(opening);
    if (!opened) {
        auto error = std::move(opened.error());
        session.close(in.timings.close_code, "");
        co_return std::unexpected(Error{Error::SessionError{std::move(error)}});
    }
    out("opened bi, making read/write wrappers");
    net::WtMessageWriter writer(std::move(opened->send));
    net::WtMessageReader reader(std::move(opened->recv), multiplayer::kServerFrameLimit);

    std::optional<multiplayer::JwtOrUnauth> hello_auth = co_await hello_authentication(in, session);
    if (!hello_auth) co_return co_await end_connection(session, in.timings);
    const std::string hello =
        multiplayer::write_hello_json(multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{
            multiplayer::GameHelloV1{std::move(*hello_auth), in.join_password}}});
    auto writing = co_await (in.cancel.async_wait() || writer.write_message(hello));
    if (writing.index() == 0) co_return co_await end_connection(session, in.timings);
    if (auto& written = std::get<1>(writing); !written) {
        err("Failed to send hello: " + net::debug_string(written.error()));
    }

    asio::co_spawn(executor, client_keep_alive_loop(writer, in.timings.keep_alive), rethrow_task_failure);
    asio::co_spawn(executor, control_event_sender_task(std::move(in.control_events), writer, in.cancel),
                   rethrow_task_failure);

    const auto frames = co_await client_receive_loop(reader, in.cancel, *in.protos, in.sim_output,
                                                     in.info_updates, in.front_events);
    const ConnectionEnd end =
        frames ? co_await judge_end(session, *frames > 0, in.timings) : ConnectionEnd::Left;
    co_return co_await end_connection(session, in.timings, end);
}

asio::awaitable<std::optional<std::size_t>>
client_receive_loop(net::WtMessageReader& reader, const CancellationToken& cancel, const AllProtos& protos,
                    const Sender<sim::SimOutputMsg>& sim_output, const Sender<sim::InfoUpdate>& info_updates,
                    const Sender<front_state::FrontEvent>& front_events,
                    std::optional<std::size_t> frame_limit) {
    // One race for the whole loop rather than one per frame: the token's wait is set up once, and its
    // cancellation reaches whichever read is pending.
    auto ended = co_await (cancel.async_wait() || read_and_dispatch(reader, protos, sim_output, info_updates,
                                                                    front_events, frame_limit));
    if (ended.index() == 0) co_return std::nullopt;
    co_return std::get<1>(ended);
}

asio::awaitable<std::expected<void, ClientConnectionError>>
control_event_sender_task(Receiver<sim::SimControlMsg> queue, net::WtMessageWriter writer,
                          CancellationToken cancel) {
    for (;;) {
        auto msg = co_await queue.async_recv();
        if (!msg) {
            if (msg.error() == AsyncRecvError::Closed) {
                cancel.cancel();
                out("CLOSING CONTROL EVENT SENDER");
            }
            co_return std::expected<void, ClientConnectionError>{};
        }
        auto text = multiplayer::encode_control_event(std::move(*msg));
        if (!text) continue;
        auto sent = co_await writer.write_message(*text);
        if (!sent) {
            // The queue closes as this frame ends: the bridge's next delivery fails.
            co_return std::unexpected(
                ClientConnectionError{ClientConnectionError::SendError{std::move(sent.error())}});
        }
    }
}

asio::awaitable<void> client_keep_alive_loop(net::WtMessageWriter writer, std::chrono::milliseconds period) {
    const std::string pulse = multiplayer::encode_game_msg_to_server(
        multiplayer::GameMsgToServer{multiplayer::GameMsgToServer::KeepAlivePulse{}});
    for (;;) {
        auto sent = co_await writer.write_message(pulse);
        if (!sent) {
            err("Failed to send to game server: " + net::debug_string(sent.error()));
            co_return;
        }
        co_await sleep_for(period);
    }
}

} // namespace quarvane::client
