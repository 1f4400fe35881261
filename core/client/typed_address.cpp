#include "core/client/typed_address.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quarvane::client {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the host and port part of an authority (its user info removed) gives a port.
bool names_port(std::string_view host_port) {
    if (host_port.starts_with('[')) {
        const std::size_t close = host_port.find(']');
        return close != std::string_view::npos && close + 1 < host_port.size() && host_port[close + 1] == ':';
    }
    // Without brackets, any colon counts as a port separator.
    return host_port.find(':') != std::string_view::npos;
}

} // namespace

std::string_view trimmed_address(std::string_view typed) {
    while (!typed.empty() && is_space(typed.front()))
        typed.remove_prefix(1);
    while (!typed.empty() && is_space(typed.back()))
        typed.remove_suffix(1);
    return typed;
}

std::string typed_server_url(std::string_view typed) {
    const std::string_view text = trimmed_address(typed);
    if (text.empty()) return std::string();
    constexpr std::string_view kSeparator = "://";
    std::string url;
    std::size_t scheme_end = text.find(kSeparator);
    if (scheme_end == std::string_view::npos) {
        url = "https://" + std::string(text);
        // Five is the length of "https", so the scheme check below sees exactly the scheme this
        // branch put in front.
        scheme_end = 5;
    } else {
        url = std::string(text);
    }
    if (!equals_ignoring_case(std::string_view(url).substr(0, scheme_end), "https")) return url;

    const std::size_t authority_start = scheme_end + kSeparator.size();
    // The authority ends at the first path, query, fragment or backslash sign, or at the end of
    // the text when there is none.
    const std::size_t authority_end = std::min(url.find_first_of("/?#\\", authority_start), url.size());
    std::string_view authority =
        std::string_view(url).substr(authority_start, authority_end - authority_start);
    // User info up to the last '@' is dropped, so a colon in it is not taken for a port.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty() || names_port(authority)) return url;
    url.insert(authority_end, ":" + std::to_string(kDefaultGamePort));
    return url;
}

} // namespace quarvane::client
