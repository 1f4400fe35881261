/*
 * Fetches one URL with libcurl and returns its body as text, or a one-line reason why there is
 * none. write_body appends each received chunk to a Body until the next chunk would pass the
 * limit. http_get_text sets up one easy handle and runs the blocking transfer. It then turns the
 * outcome into an error in a fixed order: size first, then HTTP status, then transport failure,
 * then the UTF-8 check. global_init_ok runs libcurl's global setup once per process, and every
 * call shares its result.
 */
#include "core/menus/http_get.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/base/utf8.h"

namespace quarvane {

namespace {

struct Body {
    std::string data;
    std::size_t limit = 0;
    bool over_limit = false;
};

std::size_t write_body(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t length = size * count; // size is always 1
    // data.size() never exceeds limit, so this subtraction cannot wrap; with limit 10 and 6 bytes
    // held, a 5-byte chunk is refused.
    if (length > body.limit - body.data.size()) {
        body.over_limit = true;
        return 0; // anything short of `length` aborts the transfer
    }
    body.data.append(bytes, length);
    return length;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

bool global_init_ok() {
    static std::once_flag once;
    static bool ok = false;
    // A failed global setup is remembered, so every later call fails without trying again.
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

} // namespace

std::expected<std::string, std::string> http_get_text(const std::string& url, std::size_t max_bytes) {
    if (!global_init_ok()) return std::unexpected(std::string("the HTTP client could not be initialised"));
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("the HTTP client could not be initialised"));

    Body body;
    body.limit = max_bytes;
    // This buffer must outlive curl_easy_perform, which writes into it; it stays empty when
    // libcurl gives no detail.
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    bool set_ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    // A declared length over the limit fails before any of the body arrives.
    set_ok &= curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes)) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_USERAGENT, "quarvane") == CURLE_OK;
    if (!set_ok) return std::unexpected(std::string("the HTTP client refused its options"));

    const CURLcode code = curl_easy_perform(c);
    const auto too_large = [&] { return fmt::format("the body is larger than {} bytes", max_bytes); };
    // This is checked before the status because a refused chunk makes libcurl report a write error
    // rather than the size.
    if (body.over_limit || code == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large());
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // With FAILONERROR, a status of 400 or above ends as CURLE_HTTP_RETURNED_ERROR, while a
    // completed 301 answer arrives as CURLE_OK and becomes "HTTP status 301".
    if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && (status < 200 || status > 299))) {
        return std::unexpected(fmt::format("HTTP status {}", status));
    }
    if (code != CURLE_OK) {
        return std::unexpected(error[0] != '\0' ? fmt::format("{}: {}", curl_easy_strerror(code), error)
                                                : std::string(curl_easy_strerror(code)));
    }
    if (!is_valid_utf8(body.data)) return std::unexpected(std::string("the body is not valid UTF-8 text"));
    return std::move(body.data);
}

} // namespace quarvane
