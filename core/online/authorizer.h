#pragma once

// The authorizer: a background thread, one per process at a time, that logs the player in with Steam
// and renews the login. Each cycle pauses, gets a web-API ticket from the Steam library, exchanges it
// at the account service for a login token and publishes the token (or the failure) as the shared
// status, then waits before the next cycle. The Steam login wizard reads that status.
//
// Locks: the process-wide slot, then the daemon's status lock; the thread takes only the status lock.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "core/base/cancellation.h"
#include "core/base/thread.h"
#include "core/online/account_requests.h"
#include "core/online/steam_ticket.h"

namespace quarvane::online {

struct AuthorizerStatus {
    struct Token {
        std::string token;
    };
    struct Message {
        std::string text;
    };
    std::variant<Token, Message> value = Message{"Gathering client credentials..."};
};

// Why one cycle failed. Debug forms: "GetSteamTicket(<SteamTicketError>)",
// "LoginWithSteamTicket(<SteamTicketLoginError>)".
struct SteamLoginError {
    struct GetSteamTicket {
        SteamTicketError error;
    };
    struct LoginWithSteamTicket {
        SteamTicketLoginError error;
    };
    std::variant<GetSteamTicket, LoginWithSteamTicket> value;

    std::string debug() const;
};

// The cycle's waits; tests shorten them.
struct AuthorizerTimings {
    std::chrono::milliseconds pause{2'000};            // before every attempt; not cut short by a stop
    std::chrono::milliseconds pump_interval{100};      // between pumps of the Steam library's callbacks
    std::chrono::milliseconds refresh{1'800'000};      // after a token, before the next cycle
    std::chrono::milliseconds after_rejection{60'000}; // after the service refused the ticket
    std::chrono::milliseconds after_failure{5'000};    // after any other failure
};

struct LockedAuthorizerStatus {
    std::mutex lock;
    AuthorizerStatus status;
};

// The running daemon.
struct Authorizer {
    std::shared_ptr<LockedAuthorizerStatus> status;
    JoinHandle<void> thread;
    CancellationToken cancel;
};

// The timings a start without its own uses: the defaults, unless a test or benchmark has replaced
// them for the process (the game's own starts come through the flat interface and take these).
AuthorizerTimings process_authorizer_timings();
void set_process_authorizer_timings(AuthorizerTimings timings);

// Starts the daemon for the production or the test services. A start while one runs is a caller's
// error that ends the program ("assertion failed: daemon.is_none()"). The first start of the process
// sets the Steam application's environment variables before its thread starts.
void start_authorizer(bool use_dev_infra, AuthorizerTimings timings);
void start_authorizer(bool use_dev_infra);

// Stops the daemon and waits for its thread. A stop during a wait, a ticket wait or the login request
// returns at once; one during the pause waits for it and the attempt behind it. No token is published
// after it returns. A stop without a daemon ends the program.
void stop_authorizer();

// The daemon's current status, read under the slot lock, then the status lock; without a daemon the
// message "The auto Steam JWT daemon is not running at this moment.".
AuthorizerStatus current_authorizer_status();

// The thread's body: its own io_context running the login loop until `cancel` ends it.
void authorizer_thread_main(CancellationToken cancel, std::shared_ptr<LockedAuthorizerStatus> status,
                            bool use_dev_infra, AuthorizerTimings timings);

} // namespace quarvane::online
