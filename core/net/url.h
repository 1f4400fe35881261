#pragma once

// Absolute URLs as web browsers read them: the scheme, user information, host (a domain taken to
// ASCII through IDNA, an IPv4 address in any of its historical forms, a bracketed IPv6 address, or an
// opaque host for schemes without a host syntax), port, path, query and fragment, each normalised and
// percent-encoded the standard way. Relative references are refused: there is never a base URL.
//
// parse_https_url (wt_client.h) stays the connection's own narrow reading; this parser decides whether
// a typed address is a URL at all, and why not.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quarvane::net {

// Why a text is no absolute URL. The last three never arise without a base URL or a setter; they
// complete the list of kinds the connection error reports by name.
enum class UrlParseError {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    SetHostOnCannotBeABaseUrl,
    Overflow,
};

// The kind's name, e.g. "EmptyHost".
std::string_view url_parse_error_name(UrlParseError error);

struct Url {
    std::string scheme; // lower case, without ":"
    std::string username;
    std::string password;
    // Serialised: a domain in ASCII, dotted IPv4, bracketed compressed IPv6, or an opaque host.
    std::optional<std::string> host;
    // Absent when the URL gives none or gives the scheme's default.
    std::optional<std::uint16_t> port;
    // Serialised path: "/a/b" for a hierarchical path, the raw text for an opaque one.
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The port, or the scheme's default (443 for https) when it gives none.
    std::optional<std::uint16_t> port_or_known_default() const;
    // The normalised text of the whole URL.
    std::string serialize() const;
};

// The scheme's default port for the special schemes (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `input` as an absolute URL. Never fails for any other reason than a UrlParseError; any
// byte sequence is accepted as input.
std::expected<Url, UrlParseError> parse_absolute_url(std::string_view input);

} // namespace quarvane::net
