#pragma once

// A Steam web-API ticket for the account service, from the Steam client library beside the program
// (steam_api_layer.h): one attempt initialises the library, asks for the ticket under the product's
// identity text, pumps the library's callbacks until the answer arrives and shuts the library down.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/cancellation.h"
#include "core/online/account_requests.h"

namespace quarvane::online {

// The product's Steam application id (decimal text) and the identity text under which the account
// service verifies its tickets; constants of the build.
std::string_view steam_app_id();
std::string_view steam_ticket_identity();

// Sets SteamAppId and SteamGameId to the application id, once per process; later calls do nothing.
// The library reads them at initialisation. Call it before any thread of ours that may read the
// environment runs, since writing the environment races with reading it.
void set_steam_app_environment_once();

// Why there is no ticket. Debug forms: "ClientInitError(<kind>: <message>)", "CallbackError(<why>)".
struct SteamTicketError {
    // The library could not be initialised (or loaded): its failure kind and message.
    struct ClientInitError {
        std::string kind;
        std::string message;
    };
    // Steam answered the ticket request with a failure, or with an answer that is not what we asked.
    struct CallbackError {
        std::string what;
    };
    std::variant<ClientInitError, CallbackError> value;

    std::string debug() const;
};

// One attempt: the ticket buffer whole (2560 bytes, whatever the ticket's own length inside it), or
// why there is none. Between pumps it waits `pump_interval` on `cancel`; once `cancel` is cancelled the
// attempt ends with nothing (the library is still shut down).
std::optional<std::expected<SteamTicket, SteamTicketError>>
get_steam_web_api_ticket(const CancellationToken& cancel,
                         std::chrono::milliseconds pump_interval = std::chrono::milliseconds(100));

} // namespace quarvane::online
