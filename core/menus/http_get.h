#pragma once

// One blocking HTTP(S) GET through libcurl whose body is read as text, for the update check. Peer
// and host verification stay on; only http and https are allowed and redirects are not followed; the
// body limit is enforced while receiving, so no more than `max_bytes` is ever buffered.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quarvane {

// The body of a 2xx answer as valid UTF-8 text, or one line saying why there is none: the transfer
// failed (no connection, TLS, ...), the status was not 2xx, the body passed the limit or is not UTF-8.
std::expected<std::string, std::string> http_get_text(const std::string& url, std::size_t max_bytes);

} // namespace quarvane
