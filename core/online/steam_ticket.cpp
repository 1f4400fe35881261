/*
 * Gets a Steam web-API ticket in one blocking attempt. get_steam_web_api_ticket loads and
 * initialises the library, switches it to manual callback dispatch and asks for a ticket under the
 * build's identity text. It then alternates pump with a cancellable wait until the answer for that
 * handle arrives. pump runs one library frame and drains the queued callbacks, reading and freeing
 * each one. InitialisedLibrary ties shutdown to scope, so every return after a successful init
 * shuts the library down.
 */
#include "core/online/steam_ticket.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/online/steam_api_layer.h"

namespace quarvane::online {

namespace {

using Error = SteamTicketError;

// Turns an init failure code into the kind text of ClientInitError; an unlisted code such as 7
// becomes "Unknown(7)".
std::string init_kind_name(int kind) {
    switch (kind) {
    case steam::kInitFailedGeneric:
        return "FailedGeneric";
    case steam::kInitNoSteamClient:
        return "NoSteamClient";
    case steam::kInitVersionMismatch:
        return "VersionMismatch";
    default:
        return fmt::format("Unknown({})", kind);
    }
}

// Shuts the library down when the attempt ends, however it ends.
struct InitialisedLibrary {
    // Held by reference, so the Api must outlive the guard; in get_steam_web_api_ticket it lives
    // in the load_api result for the whole call.
    const steam::Api& api;
    explicit InitialisedLibrary(const steam::Api& a) : api(a) {}
    InitialisedLibrary(const InitialisedLibrary&) = delete;
    InitialisedLibrary& operator=(const InitialisedLibrary&) = delete;
    // Runs on every exit after a successful init: no user, a refused request, cancellation, or an
    // answer.
    ~InitialisedLibrary() { api.shutdown(); }
};

// What one pump found.
struct PumpOutcome {
    // Empty when the drained callbacks held no answer for the requested handle; otherwise the
    // ticket or the error to return.
    std::optional<std::expected<SteamTicket, SteamTicketError>> answer;
};

// Runs one frame of the library and takes every waiting callback, stopping at the ticket's answer.
PumpOutcome pump(const steam::Api& api, steam::AuthTicketHandle requested) {
    PumpOutcome outcome;
    const steam::Pipe pipe = api.get_pipe();
    api.run_frame(pipe);
    steam::CallbackMsg msg{};
    // Once an answer is set the loop stops, and any later callbacks stay queued.
    while (!outcome.answer && api.get_next_callback(pipe, &msg)) {
        if (msg.callback_id == steam::kCallCompletedCallbackId) {
            // A call result must be fetched before its callback is freed; we made no call of our own,
            // so it is fetched and dropped.
            steam::CallCompleted done{};
            // The size check guards the memcpy; a mismatched callback is skipped but still freed
            // below.
            if (msg.param != nullptr && msg.param_size == static_cast<std::int32_t>(sizeof done)) {
                std::memcpy(&done, msg.param, sizeof done);
                // Results over kMaxCallResultBytes are not fetched, so the vector never grows past
                // that bound.
                if (done.param_size <= steam::kMaxCallResultBytes) {
                    std::vector<std::uint8_t> result(done.param_size);
                    bool failed = false;
                    (void)api.get_api_call_result(pipe, done.call, result.data(),
                                                  static_cast<int>(result.size()), done.callback_id, &failed);
                }
            }
        } else if (msg.callback_id == steam::kWebApiTicketCallbackId) {
            // A wrongly sized answer ends the attempt with CallbackError, whatever handle it was
            // for.
            if (msg.param == nullptr ||
                msg.param_size != static_cast<std::int32_t>(sizeof(steam::WebApiTicketAnswer))) {
                outcome.answer = std::unexpected(Error{Error::CallbackError{
                    fmt::format("web-API ticket answer of {} bytes where {} were expected", msg.param_size,
                                sizeof(steam::WebApiTicketAnswer))}});
            } else {
                // Copied out before the callback is freed; the library's buffer need not be aligned.
                auto answer = std::make_unique<steam::WebApiTicketAnswer>();
                std::memcpy(answer.get(), msg.param, sizeof *answer);
                // Answers for other handles are dropped, and draining goes on.
                if (answer->ticket == requested) {
                    if (answer->result != steam::kResultOk) {
                        outcome.answer = std::unexpected(
                            Error{Error::CallbackError{fmt::format("result {}", answer->result)}});
                    } else {
                        SteamTicket ticket;
                        // Copies SteamTicket's fixed size from the start of the answer's buffer.
                        std::memcpy(ticket.data(), answer->buffer, ticket.size());
                        outcome.answer = ticket;
                    }
                }
            }
        }
        // Every callback taken is freed, whichever branch ran, so the next get_next_callback moves
        // on.
        api.free_last_callback(pipe);
    }
    return outcome;
}

} // namespace

std::string_view steam_app_id() {
    return QUARVANE_STEAM_APP_ID;
}

std::string_view steam_ticket_identity() {
    return QUARVANE_STEAM_TICKET_IDENTITY;
}

void set_steam_app_environment_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string id(steam_app_id());
        // The third argument 1 overwrites values already in the environment.
        setenv("SteamAppId", id.c_str(), 1);
        setenv("SteamGameId", id.c_str(), 1);
    });
}

std::string SteamTicketError::debug() const {
    if (const auto* init = std::get_if<ClientInitError>(&value))
        return fmt::format("ClientInitError({}: {})", init->kind, init->message);
    return fmt::format("CallbackError({})", std::get<CallbackError>(value).what);
}

std::optional<std::expected<SteamTicket, SteamTicketError>>
get_steam_web_api_ticket(const CancellationToken& cancel, std::chrono::milliseconds pump_interval) {
    auto loaded = steam::load_api();
    // A load failure is reported as ClientInitError with the kind "LibraryNotLoaded" and the
    // loader's text.
    if (!loaded) return std::unexpected(Error{Error::ClientInitError{"LibraryNotLoaded", loaded.error()}});
    const steam::Api& api = **loaded;

    char message[steam::kInitMessageBytes] = {};
    const int init = api.init_flat(message);
    if (init != steam::kInitOk) {
        // Terminates the buffer in case the library filled it completely, before it is read as a C
        // string.
        message[sizeof message - 1] = '\0';
        return std::unexpected(Error{Error::ClientInitError{init_kind_name(init), message}});
    }
    // Declared only after init succeeded, so a failed init is never followed by shutdown.
    const InitialisedLibrary library{api};
    // With manual dispatch, callbacks arrive only through pump's get_next_callback calls.
    api.manual_dispatch_init();

    void* user = api.steam_user();
    if (user == nullptr) {
        return std::unexpected(Error{Error::ClientInitError{"NoSteamUser", "no Steam user is logged on"}});
    }
    const std::string identity(steam_ticket_identity());
    const steam::AuthTicketHandle requested = api.get_auth_ticket_for_web_api(user, identity.c_str());
    if (requested == steam::kInvalidAuthTicket) {
        return std::unexpected(Error{Error::CallbackError{"the ticket request was refused"}});
    }
    for (;;) {
        // Checked before each pump, so an already cancelled token returns nothing without pumping.
        if (cancel.is_cancelled()) return std::nullopt;
        PumpOutcome outcome = pump(api, requested);
        if (outcome.answer) return std::move(*outcome.answer);
        if (cancel.wait_for(pump_interval)) return std::nullopt;
    }
}

} // namespace quarvane::online
