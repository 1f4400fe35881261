#include "core/online/authorizer.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "core/base/log_line.h"
#include "core/online/matches_connection.h"

namespace quarvane::online {

using asio::experimental::awaitable_operators::operator||;

namespace {

// A caller's error on the main thread: the program stops with the broken rule's text.
[[noreturn]] void stop_program(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

struct Slot {
    std::mutex lock;
    std::optional<Authorizer> daemon;

    // The program can end without stopping the daemon: exit() from a library's fatal-error handler
    // (a display connection that broke) runs this on its way out. The thread is told to stop before
    // it is joined; a join alone would wait for a cycle that never ends.
    ~Slot() {
        if (!daemon) return;
        daemon->cancel.cancel();
        (void)daemon->thread.join();
    }
};

Slot& slot() {
    static Slot s;
    return s;
}

struct TimingsCell {
    std::mutex lock;
    AuthorizerTimings timings;
};

TimingsCell& timings_cell() {
    static TimingsCell cell;
    return cell;
}

// A missing Steam library stays missing for every cycle until someone puts it there: its failure is
// printed once for the process (again only when its text changes, or after a cycle that got past it),
// not at every cycle. Every cycle's outcome comes here; a success is no failure.
// Kept at namespace scope so that it outlives the slot, whose destructor may still wait for a cycle.
struct ReportedAbsence {
    std::mutex lock;
    std::string message;
} reported_absence;

bool report_this_failure(const SteamLoginError* failure) {
    const auto* ticket =
        failure != nullptr ? std::get_if<SteamLoginError::GetSteamTicket>(&failure->value) : nullptr;
    const auto* init =
        ticket != nullptr ? std::get_if<SteamTicketError::ClientInitError>(&ticket->error.value) : nullptr;
    std::lock_guard guard(reported_absence.lock);
    if (init == nullptr || init->kind != "LibraryNotLoaded") {
        reported_absence.message.clear();
        return true;
    }
    if (init->message == reported_absence.message) return false;
    reported_absence.message = init->message;
    return true;
}

void publish(LockedAuthorizerStatus& shared, AuthorizerStatus status) {
    std::lock_guard lock(shared.lock);
    shared.status = std::move(status);
}

// Waits `wait`, or less when `cancel` is cancelled first.
asio::awaitable<void> wait_or_cancel(const CancellationToken& cancel, std::chrono::milliseconds wait) {
    auto done = co_await (cancel.async_wait() || pause_for(wait));
    (void)done;
}

asio::awaitable<void> authorizer_login_with_steam(CancellationToken cancel,
                                                  std::shared_ptr<LockedAuthorizerStatus> status,
                                                  bool use_dev_infra, AuthorizerTimings timings) {
    // The first cycle makes its attempt whatever the token says, so that a stop right after the start
    // waits for the pause and the attempt however soon this thread got to run.
    for (bool first = true;; first = false) {
        if (!first && cancel.is_cancelled()) co_return;
        co_await pause_for(timings.pause);

        std::optional<SteamLoginError> failure;
        auto ticket = get_steam_web_api_ticket(cancel, timings.pump_interval);
        if (!ticket) co_return; // stopped while waiting for Steam
        if (!*ticket) {
            failure = SteamLoginError{SteamLoginError::GetSteamTicket{std::move(ticket->error())}};
        } else {
            // The request ends as soon as the token is cancelled.
            auto token = co_await login_with_steam_ticket(use_dev_infra, **ticket, cancel);
            if (cancel.is_cancelled()) co_return; // nothing is published after a stop
            if (token) {
                (void)report_this_failure(nullptr);
                publish(*status, AuthorizerStatus{AuthorizerStatus::Token{std::move(*token)}});
                co_await wait_or_cancel(cancel, timings.refresh);
                continue;
            }
            failure = SteamLoginError{SteamLoginError::LoginWithSteamTicket{std::move(token.error())}};
        }

        const std::string reason = failure->debug();
        if (report_this_failure(&*failure)) {
            print_err("Failed to automatically get auth JWT. Reason: {}", reason);
        }
        publish(*status, AuthorizerStatus{AuthorizerStatus::Message{
                             fmt::format("Failed to gather credentials:\n{}", reason)}});
        const auto* login = std::get_if<SteamLoginError::LoginWithSteamTicket>(&failure->value);
        const bool rejected =
            login != nullptr &&
            std::holds_alternative<SteamTicketLoginError::AuthRejectionHttpStatus>(login->error.value);
        co_await wait_or_cancel(cancel, rejected ? timings.after_rejection : timings.after_failure);
    }
}

} // namespace

std::string SteamLoginError::debug() const {
    if (const auto* ticket = std::get_if<GetSteamTicket>(&value))
        return fmt::format("GetSteamTicket({})", ticket->error.debug());
    return fmt::format("LoginWithSteamTicket({})", std::get<LoginWithSteamTicket>(value).error.debug());
}

void authorizer_thread_main(CancellationToken cancel, std::shared_ptr<LockedAuthorizerStatus> status,
                            bool use_dev_infra, AuthorizerTimings timings) {
    run_client_context([&] {
        return authorizer_login_with_steam(std::move(cancel), std::move(status), use_dev_infra, timings);
    });
}

AuthorizerTimings process_authorizer_timings() {
    std::lock_guard lock(timings_cell().lock);
    return timings_cell().timings;
}

void set_process_authorizer_timings(AuthorizerTimings timings) {
    std::lock_guard lock(timings_cell().lock);
    timings_cell().timings = timings;
}

void start_authorizer(bool use_dev_infra) {
    start_authorizer(use_dev_infra, process_authorizer_timings());
}

void start_authorizer(bool use_dev_infra, AuthorizerTimings timings) {
    Slot& s = slot();
    std::lock_guard lock(s.lock);
    if (s.daemon) stop_program("assertion failed: daemon.is_none()");
    // Written here, on the caller's thread and before the daemon's thread exists, never by an attempt:
    // writing the environment while other threads read it can crash them.
    set_steam_app_environment_once();

    Authorizer daemon;
    daemon.status = std::make_shared<LockedAuthorizerStatus>();
    try {
        daemon.thread =
            spawn_thread([cancel = daemon.cancel, status = daemon.status, use_dev_infra, timings]() mutable {
                authorizer_thread_main(std::move(cancel), std::move(status), use_dev_infra, timings);
            });
    } catch (const std::system_error&) {
        stop_program("failed to spawn thread");
    }
    s.daemon = std::move(daemon);
}

void stop_authorizer() {
    Slot& s = slot();
    std::lock_guard lock(s.lock);
    if (!s.daemon) stop_program("stop_authorizer without a running daemon");
    Authorizer daemon = std::move(*s.daemon);
    s.daemon.reset();
    daemon.cancel.cancel();
    auto ended = daemon.thread.join();
    if (!ended) stop_program(fmt::format("the authorizer thread failed: {}", ended.error()));
}

AuthorizerStatus current_authorizer_status() {
    Slot& s = slot();
    std::lock_guard slot_lock(s.lock);
    if (!s.daemon)
        return AuthorizerStatus{
            AuthorizerStatus::Message{"The auto Steam JWT daemon is not running at this moment."}};
    std::lock_guard status_lock(s.daemon->status->lock);
    return s.daemon->status->status;
}

} // namespace quarvane::online
