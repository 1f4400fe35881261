#pragma once

// The server address a player types to join: "192.168.1.20:8431", "192.168.1.20", "my.host.org",
// "[::1]:9000" or a whole URL. Players share a host's address and port, seldom a URL, so a text
// without a scheme is read as https and an https address without a port takes the port a hosted game
// listens on unless its host chose another.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvane::client {

// The UDP port the host screen offers first, and the port of a typed address that names none.
inline constexpr std::uint16_t kDefaultGamePort = 8431;

// The typed text without the spaces, tabs and line breaks around it.
std::string_view trimmed_address(std::string_view typed);

// The URL text to connect to for a typed address: surrounding whitespace dropped; "https://" put
// before a text that names no scheme; `kDefaultGamePort` added to an https address without a port.
// Anything else stays as typed, for the URL parser to accept or refuse; an empty text stays empty.
std::string typed_server_url(std::string_view typed);

} // namespace quarvane::client
