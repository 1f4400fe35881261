#include "core/server/wt_server.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/base/async_recv.h"
#include "core/base/log_line.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_msg.h"

namespace quarvane::server {

namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// The WebTransport application error code of a refused or dropped player.
constexpr std::uint32_t kRefusedCode = 2;

// An IPv4 peer on the IPv6 socket counts, and is written, as its IPv4 address.
asio::ip::address plain_address(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

std::string address_text(const asio::ip::udp::endpoint& endpoint) {
    const asio::ip::address address = plain_address(endpoint.address());
    if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
    return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// The places for hellos being checked, overall and per peer address. Lives on the endpoint's one
// thread. A request that finds none queues; a release hands the freed place to the first queued
// request it fits, in arrival order, and wakes it.
class AdmissionGate {
public:
    // One queued request. It lives in the waiting coroutine's frame and is in the queue for exactly
    // as long as its Queued entry lives, so that the gate never touches a waiter whose frame is gone
    // (a runtime destroyed with admissions in progress destroys their frames in no given order).
    struct Waiter {
        asio::ip::address address;
        asio::steady_timer wake;
        bool queued = true;   // in the gate's queue
        bool granted = false; // a place was taken on its behalf and not yet taken up
    };

    class Queued {
    public:
        Queued(std::shared_ptr<AdmissionGate> gate, Waiter& waiter)
            : gate_(std::move(gate)), waiter_(waiter),
              at_(gate_->queue_.insert(gate_->queue_.end(), &waiter)) {}
        ~Queued() {
            if (waiter_.queued) {
                gate_->queue_.erase(at_);
            } else if (waiter_.granted) {
                // Granted but never taken up: the place goes to the next in the queue.
                waiter_.granted = false;
                gate_->release(waiter_.address);
            }
        }
        Queued(const Queued&) = delete;
        Queued& operator=(const Queued&) = delete;

        // The granted place is the caller's from now on.
        void take_up() { waiter_.granted = false; }

    private:
        std::shared_ptr<AdmissionGate> gate_;
        Waiter& waiter_;
        std::list<Waiter*>::iterator at_;
    };

    AdmissionGate(std::size_t max_total, std::size_t max_per_address)
        : max_total_(max_total), max_per_address_(max_per_address) {}

    bool try_take(const asio::ip::address& address) {
        std::size_t& from_address = per_address_[address];
        if (total_ >= max_total_ || from_address >= max_per_address_) {
            if (from_address == 0) per_address_.erase(address);
            return false;
        }
        ++total_;
        ++from_address;
        return true;
    }

    void release(const asio::ip::address& address) {
        --total_;
        if (--per_address_[address] == 0) per_address_.erase(address);
        for (auto it = queue_.begin(); it != queue_.end() && total_ < max_total_;) {
            Waiter& waiter = **it;
            if (!try_take(waiter.address)) {
                ++it;
                continue;
            }
            waiter.queued = false;
            waiter.granted = true;
            waiter.wake.cancel();
            it = queue_.erase(it);
        }
    }

private:
    std::size_t max_total_;
    std::size_t max_per_address_;
    std::size_t total_ = 0;
    std::map<asio::ip::address, std::size_t> per_address_;
    std::list<Waiter*> queue_;
};

// One place of the gate, given back when this goes.
class AdmissionPlace {
public:
    AdmissionPlace(std::shared_ptr<AdmissionGate> gate, asio::ip::address address)
        : gate_(std::move(gate)), address_(std::move(address)) {}
    AdmissionPlace(AdmissionPlace&& other) noexcept
        : gate_(std::move(other.gate_)), address_(std::move(other.address_)) {}
    AdmissionPlace& operator=(AdmissionPlace&&) = delete;
    ~AdmissionPlace() {
        if (gate_) gate_->release(address_);
    }

private:
    std::shared_ptr<AdmissionGate> gate_;
    asio::ip::address address_;
};

// A place for `address`, waiting in the queue for one; nothing when the wait was cancelled.
asio::awaitable<std::optional<AdmissionPlace>> take_place(std::shared_ptr<AdmissionGate> gate,
                                                          asio::ip::address address) {
    if (gate->try_take(address)) co_return AdmissionPlace(gate, address);
    AdmissionGate::Waiter waiter{address, asio::steady_timer(co_await asio::this_coro::executor,
                                                             asio::steady_timer::time_point::max())};
    AdmissionGate::Queued queued(gate, waiter);
    std::error_code ignored;
    co_await waiter.wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!waiter.granted) co_return std::nullopt;
    queued.take_up();
    co_return AdmissionPlace(gate, address);
}

// What every admission shares.
struct RunContext {
    RunContext(Sender<sim::SimControlMsg> control_sender, ServerEventSender event_sender,
               std::shared_ptr<const GameServerConfig> server_config, CancellationToken cancel_token,
               EndpointOptions endpoint_options)
        : control(std::move(control_sender)), events(std::move(event_sender)),
          config(std::move(server_config)), cancel(std::move(cancel_token)),
          options(std::move(endpoint_options)),
          gate(std::make_shared<AdmissionGate>(options.max_admissions, options.max_admissions_per_address)) {}

    Sender<sim::SimControlMsg> control;
    ServerEventSender events;
    std::shared_ptr<const GameServerConfig> config;
    CancellationToken cancel;
    EndpointOptions options;
    std::shared_ptr<AdmissionGate> gate;
};

struct AdmittedStream {
    net::WtMessageWriter writer;
    net::WtMessageReader reader;
    front_state::UserDisplayInfo display;
};

HelloRejection timed_out() {
    return HelloRejection{HelloRejection::Recv{
        {net::WtMessageReadError::Io{net::make_error(net::NetErrorKind::TimedOut, "no hello in time")}}}};
}

// How far an admission has come, for the line printed when its deadline passes.
enum class AdmissionStage { Silent, WaitingForPlace, Checking };

// The player's one stream, its first bytes, a place, then its hello. Gives up on the stream once the
// connection has ended.
asio::awaitable<std::expected<AdmittedStream, HelloRejection>>
stream_and_hello(std::shared_ptr<RunContext> ctx, net::WtSession session,
                 std::shared_ptr<AdmissionStage> stage) {
    std::optional<net::BiStream> stream;
    for (;;) {
        auto accepted = co_await session.accept_bi();
        if (accepted) {
            stream.emplace(std::move(*accepted));
            break;
        }
        print_err("Accepting connection bidirectional failed: {}", net::debug_string(accepted.error()));
        if (session.close_info()) {
            co_return std::unexpected(
                HelloRejection{HelloRejection::Recv{{net::WtMessageReadError::Io{accepted.error()}}}});
        }
        co_await pause(std::chrono::milliseconds(10)); // a transient failure: try again, without spinning
    }
    print_out("Successfully accept connection bidirectional.");
    // A session that has sent nothing holds no place: only checking a hello costs the server.
    co_await stream->recv.wait_readable();
    *stage = AdmissionStage::WaitingForPlace;
    auto place = co_await take_place(ctx->gate, plain_address(session.peer_address().address()));
    if (!place) co_return std::unexpected(timed_out()); // the deadline has passed
    *stage = AdmissionStage::Checking;
    net::WtMessageWriter writer(std::move(stream->send));
    net::WtMessageReader reader(std::move(stream->recv), multiplayer::kHelloFrameLimit);
    auto display = co_await enforce_hello(reader, *ctx->config, ctx->options.clock);
    if (!display) co_return std::unexpected(std::move(display.error()));
    session.lift_admission_limits(reader.stream());
    reader.set_max_frame(multiplayer::kPlayerFrameLimit);
    co_return AdmittedStream{std::move(writer), std::move(reader), std::move(*display)};
}

// One answered request: its stream and hello within the deadline, then the player's tasks.
asio::awaitable<void> admit_session(std::shared_ptr<RunContext> ctx, net::WtSession session) {
    auto ex = co_await asio::this_coro::executor;
    const asio::ip::udp::endpoint peer = session.peer_address();
    print_out("Accepting WebTransport connection from {}", address_text(peer));
    const Uuid id = Uuid::new_v4();

    auto stage = std::make_shared<AdmissionStage>(AdmissionStage::Silent);
    asio::steady_timer deadline(ex, ctx->options.admission_deadline);
    auto raced = co_await (stream_and_hello(ctx, session, stage) || deadline.async_wait(asio::use_awaitable));
    if (raced.index() != 0 && *stage == AdmissionStage::WaitingForPlace) {
        print_err("No admission place came free for {} in time; closing its connection", address_text(peer));
        session.close(kRefusedCode, "");
        co_return;
    }
    std::expected<AdmittedStream, HelloRejection> verdict =
        raced.index() == 0 ? std::move(std::get<0>(raced)) : std::unexpected(timed_out());
    if (!verdict) {
        print_err("Rejected client hello: {}", verdict.error().debug());
        session.close(kRefusedCode, "");
        co_return;
    }

    asio::co_spawn(ex, session_keep_alive_loop(verdict->writer, ctx->options.keep_alive_interval),
                   asio::detached);
    auto [outbound_tx, outbound_rx] = make_outbound_channel();
    asio::co_spawn(ex,
                   session_send_loop(id, session, std::move(outbound_rx), verdict->writer,
                                     ctx->options.outbound_budget_bytes),
                   asio::detached);
    if (!ctx->events.send(
            ServerEvent{ServerEvent::ClientAdded{id, std::move(verdict->display), std::move(outbound_tx)}})) {
        // The state loop has ended: nobody can be told of this player.
        session.close(kRefusedCode, "");
        co_return;
    }
    // Started only now: co_spawn may run the watch's first step at once, and on a connection that
    // has already ended that step pushes ClientRemoved, which must follow ClientAdded.
    asio::co_spawn(ex, session_close_watch(id, session, ctx->events), asio::detached);
    auto slots = std::make_shared<SharedSlots>(ctx->control);
    asio::co_spawn(ex,
                   session_receive_loop(id, session, std::move(verdict->reader), ctx->cancel, ctx->events,
                                        std::move(slots), ctx->options.inbound_budget_texts,
                                        ctx->options.inbound_budget_bytes),
                   asio::detached);
}

asio::awaitable<void> admission_task(std::shared_ptr<RunContext> ctx, net::WtRequest request) {
    // Answered at once: a place is taken only once the session has sent something.
    auto session = request.answer(200);
    if (!session) {
        print_err("Failed to accept connection: {}", net::debug_string(session.error()));
        co_return;
    }
    co_await admit_session(ctx, std::move(*session));
}

asio::awaitable<void> session_accept_pump(std::shared_ptr<net::WtServer> server,
                                          Sender<AcceptLoopInput> inbox, CancellationToken cancel) {
    for (;;) {
        auto next = co_await (cancel.async_wait() || server->next_request());
        if (next.index() == 0) co_return;
        auto request = std::move(std::get<1>(next));
        if (!request) co_return;
        if (!inbox.send(AcceptLoopInput{AcceptLoopInput::IncomingRequest{std::move(*request)}})) co_return;
    }
}

asio::awaitable<void> holepunch_relay_task(HolepunchReceiver requests, Sender<AcceptLoopInput> inbox) {
    for (;;) {
        auto address = co_await requests.async_recv();
        if (!address) co_return;
        // A closed inbox means the endpoint has ended: the request cannot be served.
        if (!inbox.send(AcceptLoopInput{AcceptLoopInput::HolePunchRequest{*address}})) co_return;
    }
}

} // namespace

net::TransportSettings game_transport_settings() {
    net::TransportSettings transport;
    transport.stream_window = kPlayerStreamWindow;
    transport.connection_window = kPlayerConnectionWindow;
    transport.admission_stream_window = kHelloStreamWindow;
    transport.admission_connection_window = kHelloConnectionWindow;
    transport.admission_bidi_streams = 2; // the CONNECT request's and the player's
    transport.request_deadline = kAdmissionDeadline;
    return transport;
}

std::expected<net::WtServer, net::NetError> bind_game_endpoint(const asio::any_io_executor& executor,
                                                               const GameServerConfig& config,
                                                               const net::TransportSettings& transport) {
    net::WtServerConfig server_config;
    server_config.address = asio::ip::udp::endpoint(asio::ip::address_v6::any(), config.port_number);
    server_config.transport = transport;
    auto server = net::WtServer::bind(executor, std::move(server_config));
    if (server) print_out("Listening on port {}...", server->local_port());
    return server;
}

asio::awaitable<void> wt_server_run(net::WtServer server, Sender<sim::SimControlMsg> control,
                                    ServerEventSender events, std::shared_ptr<const GameServerConfig> config,
                                    CancellationToken cancel, std::optional<HolepunchReceiver> holepunch,
                                    EndpointOptions options) {
    auto ex = co_await asio::this_coro::executor;
    auto endpoint = std::make_shared<net::WtServer>(std::move(server));
    auto ctx = std::make_shared<RunContext>(std::move(control), std::move(events), std::move(config), cancel,
                                            std::move(options));
    auto inbox = make_channel<AcceptLoopInput>();
    Receiver<AcceptLoopInput> inbox_rx = std::move(inbox.second);
    {
        // The loop keeps no sender: the inbox closes once the pump and the relay have ended.
        Sender<AcceptLoopInput> inbox_tx = std::move(inbox.first);
        asio::co_spawn(ex, session_accept_pump(endpoint, inbox_tx, cancel), asio::detached);
        if (holepunch)
            asio::co_spawn(ex, holepunch_relay_task(std::move(*holepunch), inbox_tx), asio::detached);
    }
    for (;;) {
        auto item = co_await inbox_rx.async_recv();
        if (!item) break;
        if (auto* punch = std::get_if<AcceptLoopInput::HolePunchRequest>(&item->value)) {
            endpoint->holepunch(punch->address, ctx->options.holepunch_burst);
            continue;
        }
        auto& incoming = std::get<AcceptLoopInput::IncomingRequest>(item->value);
        asio::co_spawn(ex, admission_task(ctx, std::move(incoming.request)), asio::detached);
    }
    endpoint->stop_accepting();
}

asio::awaitable<void> session_close_watch(Uuid id, net::WtSession session, ServerEventSender events) {
    co_await session.closed();
    // A loop that has ended needs no word of it.
    (void)events.send(ServerEvent{ServerEvent::ClientRemoved{id}});
}

asio::awaitable<void> session_keep_alive_loop(net::WtMessageWriter writer,
                                              std::chrono::milliseconds interval) {
    const std::string pulse = multiplayer::encode_game_msg_to_client(
        multiplayer::GameMsgToClient{multiplayer::GameMsgToClient::KeepAlivePulse{}});
    for (;;) {
        if (!co_await writer.write_message(pulse)) co_return;
        co_await pause(interval);
    }
}

namespace {

// Chat lines stop for a player once its unwritten texts pass this fraction of the budget.
constexpr std::size_t kChatShareOfBudget = 4;

bool is_chat_line(std::string_view text) {
    return text.starts_with("{\"Meta\":{\"ChatMsg\"");
}

// The texts taken off a player's outbound channel and not yet written, shared by the two halves of
// the send loop on the endpoint's thread.
struct OutboundQueue {
    explicit OutboundQueue(const asio::any_io_executor& ex)
        : wake(ex, asio::steady_timer::time_point::max()) {}

    std::deque<OutboundText> texts;
    std::size_t waiting_bytes = 0;
    std::size_t largest = 0;
    bool input_ended = false;
    bool stopped = false; // over budget, or a write failed
    asio::steady_timer wake;
};

asio::awaitable<void> drain_outbound(Uuid id, net::WtSession session, OutboundReceiver outbound,
                                     std::shared_ptr<OutboundQueue> queue, std::size_t budget_bytes) {
    bool dropping_chat = false;
    while (!queue->stopped) {
        auto text = co_await outbound.async_recv();
        if (!text) break;
        if (queue->stopped) break;
        const std::size_t size = (*text)->size();
        // A player this far behind gets no chat lines until it catches up: they are what it can do
        // without, and what it needs of the game still fits.
        if (queue->waiting_bytes + size > budget_bytes / kChatShareOfBudget && is_chat_line(**text)) {
            if (!dropping_chat) {
                print_err("Dropping chat lines to player {}: {} bytes wait to be written to it",
                          id.to_string(), queue->waiting_bytes);
            }
            dropping_chat = true;
            continue;
        }
        if (is_chat_line(**text)) dropping_chat = false;
        queue->largest = std::max(queue->largest, size);
        queue->waiting_bytes += size;
        queue->texts.push_back(std::move(*text));
        queue->wake.cancel();
        if (queue->waiting_bytes > std::max(budget_bytes, 2 * queue->largest)) {
            print_err("Disconnecting player {}: {} bytes wait to be written to it", id.to_string(),
                      queue->waiting_bytes);
            queue->stopped = true;
            session.close(kRefusedCode, "");
        }
    }
    // Receiver dropped here: later sends by the state loop fail.
    queue->input_ended = true;
    queue->wake.cancel();
}

} // namespace

asio::awaitable<void> session_send_loop(Uuid id, net::WtSession session, OutboundReceiver outbound,
                                        net::WtMessageWriter writer, std::size_t budget_bytes) {
    auto ex = co_await asio::this_coro::executor;
    auto queue = std::make_shared<OutboundQueue>(ex);
    asio::co_spawn(ex, drain_outbound(id, session, std::move(outbound), queue, budget_bytes), asio::detached);
    for (;;) {
        if (queue->stopped) break;
        if (queue->texts.empty()) {
            if (queue->input_ended) break;
            std::error_code ignored;
            queue->wake.expires_at(asio::steady_timer::time_point::max());
            co_await queue->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            continue;
        }
        OutboundText text = std::move(queue->texts.front());
        queue->texts.pop_front();
        auto written = co_await writer.write_message(*text);
        queue->waiting_bytes -= text->size();
        if (!written) {
            print_out("websocket send error: {}", net::debug_string(written.error()));
            break;
        }
    }
    queue->stopped = true;
    queue->texts.clear();
    queue->wake.cancel();
}

namespace {

// The player ended its stream after a whole frame: the connection stays theirs to close.
bool finished_between_frames(const net::WtMessageReadError& error) {
    const auto* io = std::get_if<net::WtMessageReadError::Io>(&error.value);
    return io != nullptr && io->error.kind == net::NetErrorKind::UnexpectedEof;
}

} // namespace

asio::awaitable<void> session_receive_loop(Uuid id, net::WtSession session, net::WtMessageReader reader,
                                           CancellationToken cancel, ServerEventSender events,
                                           std::shared_ptr<SharedSlots> slots, std::size_t budget_texts,
                                           std::size_t budget_bytes) {
    auto budget = std::make_shared<InboundBudget>(budget_texts, budget_bytes);
    double allowance = kInboundBurstBytes;
    Clock::time_point refilled = Clock::now();
    for (;;) {
        // At the bound, stop reading until the state loop hands credit back: QUIC flow control then
        // slows this player alone.
        if (!budget->has_room()) {
            auto room = co_await (cancel.async_wait() || budget->wait_for_room() || session.closed());
            if (room.index() != 1) co_return;
        }
        auto next = co_await (cancel.async_wait() || reader.read_message());
        if (next.index() == 0) co_return;
        auto text = std::move(std::get<1>(next));
        if (!text) {
            print_out("ws_rx recv error: {}", net::debug_string(text.error()));
            // Nothing the player sends is read from now on: unless it ended its stream on purpose,
            // close the session, so that it is told and the others see it leave.
            if (!finished_between_frames(text.error())) session.close(kRefusedCode, "");
            co_return;
        }
        // A player that has left, or been closed, is heard no more: what its stream still held when
        // the connection closed is dropped with it, not served after its departure.
        if (session.close_info()) co_return;
        const Clock::time_point now = Clock::now();
        allowance = std::min(kInboundBurstBytes,
                             allowance + kInboundBytesPerSecond *
                                             std::chrono::duration<double>(now - refilled).count());
        refilled = now;
        allowance -= static_cast<double>(text->size());
        auto credit = std::make_shared<const InboundCredit>(budget, text->size());
        if (!events.send(
                ServerEvent{ServerEvent::ClientMessage{std::move(*text), slots, std::move(credit), id}})) {
            co_return; // the state loop has ended
        }
        if (allowance < 0) {
            const auto wait = std::chrono::duration<double>(-allowance / kInboundBytesPerSecond);
            auto waited =
                co_await (cancel.async_wait() || pause(std::chrono::ceil<std::chrono::milliseconds>(wait)) ||
                          session.closed());
            if (waited.index() != 1) co_return;
        }
    }
}

} // namespace quarvane::server
