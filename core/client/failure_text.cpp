#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "core/client/client_types.h"
#include "core/client/typed_address.h"
#include "core/net/url.h"

namespace quarvane::client {

namespace {

// The end text is fitted into one message box without wrapping, shrunk to fit its longest line: the
// lines are broken by hand to about sixty characters, and a typed text is cut short, so that a long
// paste does not shrink the message past reading.
constexpr std::size_t kShownCharacters = 40;
constexpr std::string_view kTypeHint = "Type the host's address and port, such as 192.168.1.20:8431.";
constexpr std::string_view kHostNameHint = "Check the spelling of the host name,\n"
                                           "or type the host's IP address instead.";
constexpr std::string_view kNotReached = "Could not reach the game server";

// A text of the player's or the network's as the message quotes it: control characters as spaces and,
// when long, cut at a character's end.
std::string shown(std::string_view text) {
    const std::string whole = utf8_lossy(text);
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < whole.size();) {
        if (characters == kShownCharacters) {
            out += "...";
            break;
        }
        const std::size_t length = std::max<std::size_t>(utf8_sequence_length(whole, i), 1);
        const auto byte = static_cast<unsigned char>(whole[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else {
            out.append(whole, i, length);
        }
        i += length;
        ++characters;
    }
    return out;
}

// Why a typed text is no address to join, and what to check.
struct FormFault {
    std::string_view why;
    std::string_view hint;
};

constexpr FormFault kNotJoinable{"is not an address the game can join", kTypeHint};

FormFault form_fault(net::UrlParseError kind) {
    using K = net::UrlParseError;
    switch (kind) {
    case K::InvalidIpv4Address:
        return {"is not a valid IP address", "An IP address is four numbers from 0 to 255 with dots between\n"
                                             "them, such as 192.168.1.20."};
    case K::InvalidIpv6Address:
        return {"has an IPv6 address that is not valid", "An IPv6 address is written in square brackets,\n"
                                                         "such as [2001:db8::20]:8431."};
    case K::InvalidPort:
        return {"has a port that is not valid", "The port is the whole number after the last colon,\n"
                                                "at most 65535, such as 8431."};
    case K::InvalidDomainCharacter:
        return {"has a sign that host names cannot\n"
                "contain, such as a space",
                kHostNameHint};
    case K::IdnaError:
        return {"has a host name that is not valid", kHostNameHint};
    case K::EmptyHost:
        return {"names no host", kTypeHint};
    default:
        return kNotJoinable;
    }
}

std::string form_text(std::string_view typed, FormFault fault) {
    if (trimmed_address(typed).empty()) return fmt::format("No address was typed.\n{}", kTypeHint);
    return fmt::format("The address \"{}\" {}.\n{}", shown(trimmed_address(typed)), fault.why, fault.hint);
}

// What became of a connection that could not be made.
enum class Unreached {
    NotFound,     // no address for the host name
    NoAnswer,     // nothing came back before the handshake gave up
    WrongAnswer,  // something answered, but not as a game server does
    NotAnAddress, // the transport refused the address itself (another scheme, user information)
    Other,
};

Unreached unreached(const net::NetError& error) {
    using K = net::NetErrorKind;
    switch (error.kind) {
    case K::Resolve:
        return Unreached::NotFound;
    case K::TimedOut:
        return Unreached::NoAnswer;
    case K::InvalidUrl:
        return Unreached::NotAnAddress;
    case K::Tls:
    case K::Protocol:
    case K::Refused:
        return Unreached::WrongAnswer;
    case K::ConnectionClosed:
        if (!error.close) return Unreached::Other;
        switch (error.close->kind) {
        case net::CloseKind::HandshakeTimeout:
        case net::CloseKind::IdleTimeout:
            return Unreached::NoAnswer;
        case net::CloseKind::PeerApplication:
        case net::CloseKind::PeerTransport:
            return Unreached::WrongAnswer;
        default:
            return Unreached::Other;
        }
    default:
        return Unreached::Other;
    }
}

// Where the join went: the host and port that a typed address dials, as the player would write them,
// or the listing's server.
struct Dialled {
    std::optional<std::string> host;
    std::string place;
};

Dialled dialled(const JoinTarget& target) {
    const auto* typed = std::get_if<JoinTarget::Url>(&target.value);
    if (typed == nullptr) return {std::nullopt, "the listed game's address"};
    const auto url = net::parse_absolute_url(typed_server_url(typed->text));
    if (!url || !url->host) return {std::nullopt, shown(trimmed_address(typed->text))};
    std::string host = shown(*url->host);
    std::string place = host + ":" + std::to_string(url->port_or_known_default().value_or(kDefaultGamePort));
    return {std::move(host), std::move(place)};
}

std::string unreached_text(const net::NetError& error, const JoinTarget& target) {
    const Unreached what = unreached(error);
    const auto* typed = std::get_if<JoinTarget::Url>(&target.value);
    if (typed != nullptr && what == Unreached::NotAnAddress) return form_text(typed->text, kNotJoinable);
    const Dialled to = dialled(target);
    if (what == Unreached::NotFound && to.host) {
        return fmt::format("{}: the host name\n"
                           "\"{}\" was not found.\n{}",
                           kNotReached, *to.host, kHostNameHint);
    }
    if (what == Unreached::NoAnswer) {
        return fmt::format("{} at {}:\n"
                           "nothing answered. Check that the game is hosted and still\n"
                           "running, that this is the address and port the host gave,\n"
                           "and that the host's firewall lets that port through.",
                           kNotReached, to.place);
    }
    if (what == Unreached::WrongAnswer) {
        return fmt::format("{} at {}:\n"
                           "something answered, but not as a game server does.\n"
                           "Check that this is the address and port the host gave.",
                           kNotReached, to.place);
    }
    return fmt::format("{} at {}.\n"
                       "Check that the game is hosted and reachable, and that\n"
                       "this is the address and port the host gave.",
                       kNotReached, to.place);
}

} // namespace

std::string connection_failure_text(const ClientConnectionError& error, const JoinTarget& target) {
    using E = ClientConnectionError;
    return std::visit(
        [&]<class T>(const T& e) -> std::string {
            if constexpr (std::is_same_v<T, E::InvalidUrl>) {
                const auto* typed = std::get_if<JoinTarget::Url>(&target.value);
                if (typed != nullptr) return form_text(typed->text, form_fault(e.kind));
                // The listing service's address for the server did not make a URL.
                return unreached_text(net::make_error(net::NetErrorKind::InvalidUrl), target);
            } else if constexpr (std::is_same_v<T, E::ClientError>) {
                return unreached_text(e.error, target);
            } else if constexpr (std::is_same_v<T, E::SessionError>) {
                return "The game server let the connection open, but the game\n"
                       "could not start over it. Try joining again; if it keeps\n"
                       "failing, ask the host to restart the game.";
            } else if constexpr (std::is_same_v<T, E::InvalidServerUuid>) {
                return "The chosen game's listing could not be read.\n"
                       "Refresh the list of games and choose it again.";
            } else if constexpr (std::is_same_v<T, E::ListingsReaderClient>) {
                return "Could not reach the listing service.\n"
                       "Check that this computer is online, then try again.";
            } else if constexpr (std::is_same_v<T, E::NoResponseFromMatchServerRequest>) {
                return "The listing service gave no address for this game in time.\n"
                       "The game may have closed: refresh the list of games\n"
                       "and try again.";
            } else if constexpr (std::is_same_v<T, E::CancelledWhileWaitingOnMatchesServerResponse>) {
                return "Joining was cancelled.";
            } else {
                return *connection_end_text(ConnectionEnd::Lost);
            }
        },
        error.value);
}

} // namespace quarvane::client
