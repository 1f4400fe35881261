/*
 * Runs HTTP requests through libcurl's multi interface on the calling thread, so cancellation
 * tokens and deadlines are checked between short polls. http_request creates the handles. set_up
 * applies the request's options and connects the callbacks to a Transfer. perform drives the
 * transfer to its end, and answer turns the result into an HttpResponse or an HttpError. The
 * Transfer lives on http_request's stack and is shared by the callbacks, perform and answer.
 * async_http_request runs http_request on its own thread and passes the result back through a
 * channel.
 */
#include "core/net/http_client.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/base/async_recv.h"
#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/base/utf8.h"

namespace quarvane::net {

namespace {

using Clock = std::chrono::steady_clock;

// How often a transfer that waits on the network looks at its cancellation tokens and deadlines.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Shared state for one transfer. limit is max_body_bytes, over_limit and body_skipped record why
// write_body stopped the body, and answered_at starts the body deadline.
struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    std::optional<std::size_t> limit;
    bool over_limit = false;
    bool success_only = false;
    bool body_skipped = false;
    bool answered = false; // the final status line and its headers have arrived
    Clock::time_point answered_at;
};

// Returning any count other than `length` makes libcurl abort the transfer. In success-only mode a
// non-2xx body is never stored, and answer later returns just the status.
std::size_t write_body(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count; // size is always 1
    if (t.success_only) {
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            t.body_skipped = true;
            return 0; // ends the transfer: the caller wants nothing of this body
        }
    }
    // Compares against the room left rather than adding, so the sum cannot overflow. For example,
    // with a limit of 100 and 90 bytes stored, a 20-byte chunk exceeds the 10 left. The
    // subtraction cannot wrap because the body never grows past the limit.
    if (t.limit && length > *t.limit - t.body.size()) {
        t.over_limit = true;
        return 0; // anything short of `length` aborts the transfer
    }
    t.body.append(bytes, length);
    return length;
}

// Finds the blank line that ends a header block: "\r\n", "\n" or nothing. A 100 Continue block
// reports status 100 and is passed over. answered is set only once, at the first block with a
// final status.
std::size_t read_header(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The blank line ends a block of headers; an interim (1xx) answer's block is not the answer.
    if (length <= 2 && (length == 0 || bytes[0] == '\r' || bytes[0] == '\n')) {
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !t.answered) {
            t.answered = true;
            t.answered_at = Clock::now();
        }
    }
    return length;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init runs once per process and its result is cached, so a failure is reported on
// every later call too.
bool global_init_ok() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

HttpError error(HttpError::Kind kind, std::string message) {
    return HttpError{kind, std::move(message)};
}

// When libcurl left its error buffer empty, only the code's own text is used.
std::string curl_message(CURLcode code, const char* detail) {
    return detail[0] != '\0' ? fmt::format("{}: {}", curl_easy_strerror(code), detail)
                             : std::string(curl_easy_strerror(code));
}

bool any_cancelled(const std::vector<CancellationToken>& cancel) {
    return std::any_of(cancel.begin(), cancel.end(), [](const auto& t) { return t.is_cancelled(); });
}

using Kind = HttpError::Kind;

// Gives the easy handle the request's address, method, body, headers and limits, and the transfer's
// callbacks. `headers` and `detail` must outlive the transfer.
std::expected<void, HttpError> set_up(CURL* c, const HttpRequest& request, Transfer& transfer,
                                      std::unique_ptr<curl_slist, ListDeleter>& headers, char* detail) {
    // Headers of our own come first; the empty ones after them stop libcurl from adding its own.
    const auto add_header = [&](const std::string& line) {
        // On failure, curl_slist_append returns null and the old list stays owned by `headers`. On
        // success, `grown` heads the same list, so release drops ownership without freeing before
        // reset takes the head.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)headers.release();
        headers.reset(grown);
        return true;
    };
    bool set_ok = true;
    for (const auto& [name, value] : request.headers) {
        // A line break inside a header would smuggle a second one.
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            // A colon in a name is refused too, since it would move the boundary between name and
            // value.
            return std::unexpected(error(Kind::Setup, "a request header holds a line break"));
        }
        // libcurl sends "Name;" as a header with an empty value, while "Name:" with nothing after
        // it would remove that header instead.
        set_ok &= add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    if (request.method == HttpRequest::Method::Post) {
        // The empty Content-Type drops libcurl's default form type, and the empty Expect stops it
        // waiting for a 100 Continue before sending the body.
        set_ok &= add_header("Content-Type:");
        set_ok &= add_header("Expect:");
    }

    // Redirects are not followed, signals are not used (which matters for worker threads), and the
    // peer certificate and host name are both checked. Only the listed protocols may be used.
    set_ok &= curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str()) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (request.trusted_authority_file) {
        set_ok &= curl_easy_setopt(c, CURLOPT_CAINFO, request.trusted_authority_file->c_str()) == CURLE_OK;
    }
    // The value is capped at curl_off_t's maximum, since a size_t limit can be larger than that
    // type holds.
    if (request.max_body_bytes) {
        // A declared length over the limit fails before any of the body arrives.
        set_ok &= curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                                   static_cast<curl_off_t>(std::min<std::size_t>(
                                       *request.max_body_bytes,
                                       static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())))) ==
                  CURLE_OK;
    }
    if (request.method == HttpRequest::Method::Post) {
        set_ok &= curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK;
        set_ok &= curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
        // libcurl keeps this pointer rather than a copy, so request.body must stay unchanged until
        // the transfer ends.
        set_ok &= curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    }
    if (request.user_agent)
        set_ok &= curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent->c_str()) == CURLE_OK;
    if (headers) set_ok &= curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, read_header) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
    set_ok &= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail) == CURLE_OK;
    // Every option is tried before any failure is reported, and all failures share one Setup
    // error.
    if (!set_ok) return std::unexpected(error(Kind::Setup, "the HTTP client refused its options"));
    return {};
}

// Runs the transfer of `c` on `multi` to its end: libcurl's result, or a cancellation, a deadline
// passed or a failure of the client.
std::expected<CURLcode, HttpError> perform(CURLM* multi, CURL* c, const HttpRequest& request,
                                           const Transfer& transfer,
                                           const std::vector<CancellationToken>& cancel) {
    // The Remove guard takes the easy handle off the multi handle on every return. That happens
    // before http_request cleans up either handle.
    if (curl_multi_add_handle(multi, c) != CURLM_OK) {
        return std::unexpected(error(Kind::Setup, "the HTTP client could not start the request"));
    }
    struct Remove {
        CURLM* multi;
        CURL* easy;
        ~Remove() { curl_multi_remove_handle(multi, easy); }
    } remove{multi, c};

    // A cancellation wakes the poll below at once rather than at its next interval, so a stop waits
    // for no network.
    struct PollWaker final : detail::Waker {
        CURLM* multi;
        explicit PollWaker(CURLM* m) : multi(m) {}
        // curl_multi_wakeup makes a waiting curl_multi_poll return early.
        void wake() override { curl_multi_wakeup(multi); }
    } poll_waker{multi};
    // The guards are declared after poll_waker, so they are destroyed first and no cancellation
    // can wake a waker that is gone.
    std::vector<CancellationToken::WakeOnCancel> wake_guards;
    wake_guards.reserve(cancel.size());
    for (const CancellationToken& token : cancel)
        wake_guards.push_back(token.wake_on_cancel(poll_waker));

    // The answer deadline counts from here, before the first bytes are sent.
    const Clock::time_point started = Clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            return std::unexpected(error(Kind::Transport, "the HTTP client failed"));
        }
        int queued = 0;
        std::optional<CURLcode> done;
        // Drains every queued message; only the one for this easy handle counts.
        while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == c) done = m->data.result;
        }
        // A transfer that finishes in the same round as a cancellation returns its result, not
        // Cancelled.
        if (done) return *done;
        if (any_cancelled(cancel))
            return std::unexpected(error(Kind::Cancelled, "the request was cancelled"));
        const Clock::time_point now = Clock::now();
        // The answer deadline applies only until the final headers arrive, and the body deadline
        // only after them. With answer_timeout at 5000 ms and no headers by then, the error reads
        // "no answer within 5000 ms". Deadlines are checked once per round, so they can be about
        // one poll interval late.
        if (!transfer.answered && request.answer_timeout && now - started >= *request.answer_timeout) {
            return std::unexpected(error(
                Kind::TimedOut, fmt::format("no answer within {} ms", request.answer_timeout->count())));
        }
        if (transfer.answered && request.body_timeout &&
            now - transfer.answered_at >= *request.body_timeout) {
            return std::unexpected(error(Kind::TimedOut, fmt::format("the body took longer than {} ms",
                                                                     request.body_timeout->count())));
        }
        // Waits up to 20 ms for socket activity or a wakeup from a cancellation.
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr) !=
            CURLM_OK) {
            return std::unexpected(error(Kind::Transport, "the HTTP client failed"));
        }
    }
}

// The answer of a finished transfer, held to the request's limits.
std::expected<HttpResponse, HttpError> answer(CURL* c, const HttpRequest& request, Transfer& transfer,
                                              CURLcode done, const char* detail) {
    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    // An answer whose body is not wanted is complete once its status is known, however it ended.
    const bool success = response.status >= 200 && response.status <= 299;
    // When the body was unwanted, the status is the whole answer, even if libcurl reports the
    // transfer as aborted. For example, a 404 in success-only mode gives status 404 and an empty
    // body. A status of 0 means no answer arrived, so the transfer error below is reported
    // instead.
    if (transfer.body_skipped || (request.body_of_success_only && response.status != 0 && !success))
        return response;
    // Both a body that outgrew the limit and a declared length over the limit are reported as
    // TooLarge.
    if (transfer.over_limit || done == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(error(Kind::TooLarge, fmt::format("the body is larger than {} bytes",
                                                                 request.max_body_bytes.value_or(0))));
    }
    if (done != CURLE_OK) return std::unexpected(error(Kind::Transport, curl_message(done, detail)));
    response.body = std::move(transfer.body);
    return response;
}

} // namespace

// Steps run in a fixed order: global init, handles, Transfer, set_up, perform, answer. detail and
// headers are declared here because libcurl keeps pointers to them for the whole transfer. Errors
// from any step are returned as they are.
std::expected<HttpResponse, HttpError> http_request(const HttpRequest& request,
                                                    const std::vector<CancellationToken>& cancel) {
    if (!global_init_ok())
        return std::unexpected(error(Kind::Setup, "the HTTP client could not be initialised"));
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return std::unexpected(error(Kind::Setup, "the HTTP client could not be initialised"));

    Transfer transfer;
    transfer.curl = easy.get();
    transfer.limit = request.max_body_bytes;
    transfer.success_only = request.body_of_success_only;
    char detail[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (auto set = set_up(easy.get(), request, transfer, headers, detail); !set)
        return std::unexpected(std::move(set.error()));
    const std::expected<CURLcode, HttpError> done =
        perform(multi.get(), easy.get(), request, transfer, cancel);
    if (!done) return std::unexpected(done.error());
    return answer(easy.get(), request, transfer, *done, detail);
}

// The thread gets both the caller's token and worker.stop. If the coroutine frame is destroyed
// while waiting, Worker's destructor cancels and joins, and the thread stops within one poll
// interval. request is moved into the thread so it outlives this frame if needed.
asio::awaitable<std::expected<HttpResponse, HttpError>> async_http_request(HttpRequest request,
                                                                           CancellationToken cancel) {
    auto [tx, rx] = make_channel<std::expected<HttpResponse, HttpError>>();
    // Ends the request when this task ends first (cancelled, or its frame destroyed), then waits for
    // the thread, which lets go within one poll interval.
    struct Worker {
        CancellationToken stop;
        JoinHandle<void> thread;
        ~Worker() {
            stop.cancel();
            if (thread.joinable()) (void)thread.join();
        }
    } worker;
    worker.thread = spawn_thread([request = std::move(request),
                                  tokens = std::vector<CancellationToken>{cancel, worker.stop},
                                  tx = std::move(tx)] { (void)tx.send(http_request(request, tokens)); });
    auto result = co_await rx.async_recv();
    // The channel yields nothing when its sender is dropped without sending, which is reported as
    // a cancellation.
    if (!result) co_return std::unexpected(error(HttpError::Kind::Cancelled, "the request was cancelled"));
    co_return std::move(*result);
}

// Blocks until done and flattens every failure to a message. A transport error keeps its text, a
// non-2xx status becomes "HTTP status 404" (for example), and a body that is not UTF-8 is refused.
std::expected<std::string, std::string> http_get_text(const std::string& url, std::size_t max_bytes) {
    HttpRequest request;
    request.url = url;
    request.protocols = "http,https";
    request.max_body_bytes = max_bytes;
    request.user_agent = "quarvane";
    auto response = http_request(request);
    if (!response) return std::unexpected(std::move(response.error().message));
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(fmt::format("HTTP status {}", response->status));
    }
    if (!is_valid_utf8(response->body))
        return std::unexpected(std::string("the body is not valid UTF-8 text"));
    return std::move(response->body);
}

} // namespace quarvane::net
