// fuzz-deps: quarvane_net
// Whatever a player types is either refused with a failure kind or read as a URL whose normalised
// text reads back as itself; an https URL without user information is one the connection can use,
// on the port the URL stands for.
#include "core/net/url.h"
#include "core/net/wt_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto url = quarvane::net::parse_absolute_url(input);
    if (!url) {
        check(!quarvane::net::url_parse_error_name(url.error()).empty());
        return 0;
    }
    const std::string text = url->serialize();
    const auto again = quarvane::net::parse_absolute_url(text);
    check(again.has_value());
    check(again->serialize() == text);
    if (url->scheme == "https" && url->username.empty() && url->password.empty()) {
        const auto https = quarvane::net::parse_https_url(text);
        check(https.has_value());
        check(https->port == url->port_or_known_default());
    }
    return 0;
}
