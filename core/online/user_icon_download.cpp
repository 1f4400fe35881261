#include "core/online/user_icon_download.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/base/thread.h"
#include "core/base/utf8.h"
#include "core/net/http_client.h"
#include "core/online/endpoints.h"

namespace quarvane::online {

namespace {

struct IconJob {
    std::string address;
    UserIconReady ready;
    UserIconLimits limits;
};

// The waiting downloads and the threads working through them. Never destroyed: a download still
// running when the program ends must not find it gone.
struct IconPool {
    std::mutex lock;
    std::condition_variable idle;
    std::deque<IconJob> waiting;
    std::size_t running = 0;
};

IconPool& pool() {
    static IconPool* value = new IconPool;
    return *value;
}

void fail_download(std::string_view why) {
    std::fputs(fmt::format("Failed to download user icon: {}\n", why).c_str(), stderr);
}

void fail_file(std::string_view why) {
    std::fputs(fmt::format("Failed to create temp file for user icon: {}\n", why).c_str(), stderr);
}

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Writes the whole body to a new file in the directory; its path, or nothing after the line was
// printed. A file that could not be written whole is removed.
std::optional<std::filesystem::path> write_icon_file(const std::string& body,
                                                     const std::filesystem::path& directory) {
    std::filesystem::path dir = directory;
    if (dir.empty()) {
        std::error_code error;
        dir = std::filesystem::temp_directory_path(error);
        if (error) {
            fail_file(error.message());
            return std::nullopt;
        }
    }
    std::string name = (dir / "quarvane-user-icon-XXXXXX").native();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail_file(errno_text(errno));
        return std::nullopt;
    }
    std::size_t written = 0;
    int error = 0;
    while (written < body.size()) {
        const ssize_t n = ::write(fd, body.data() + written, body.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) {
        ::unlink(name.c_str());
        fail_file(errno_text(error));
        return std::nullopt;
    }
    return std::filesystem::path(std::move(name));
}

void run_download(const IconJob& job) {
    // The scheme is checked before libcurl sees the address, and libcurl is held to the two as well.
    const std::string_view address = job.address;
    if (!address.starts_with("http://") && !address.starts_with("https://")) {
        fail_download("only http and https addresses are fetched");
        return;
    }
    net::HttpRequest request;
    request.url = job.address;
    request.protocols = "http,https";
    request.max_body_bytes = job.limits.max_body_bytes;
    request.answer_timeout = job.limits.time_limit;
    request.body_timeout = job.limits.time_limit;
    request.trusted_authority_file = online_endpoints().test_authority_pem_file;
    auto response = net::http_request(request);
    if (!response) {
        fail_download(response.error().message);
        return;
    }
    if (response->status >= 400 && response->status <= 599) {
        fail_download(fmt::format("HTTP status {}", response->status));
        return;
    }
    auto path = write_icon_file(response->body, job.limits.directory);
    if (!path) return;
    if (!is_valid_utf8(path->native())) {
        // Nothing can show a file whose name cannot be told.
        std::filesystem::remove(*path);
        std::fputs("Failed to convent icon path into UTF-8 string.\n", stderr);
        return;
    }
    job.ready(path->native());
}

void work() {
    IconPool& p = pool();
    std::unique_lock guard(p.lock);
    while (!p.waiting.empty()) {
        IconJob job = std::move(p.waiting.front());
        p.waiting.pop_front();
        guard.unlock();
        try {
            run_download(job);
        } catch (...) {
            // A broken invariant ends this worker; the next download starts another.
            job = IconJob{};
            guard.lock();
            if (--p.running == 0) p.idle.notify_all();
            throw;
        }
        job = IconJob{}; // the completion's captures go before the pool looks idle
        guard.lock();
    }
    --p.running;
    if (p.running == 0) p.idle.notify_all();
}

} // namespace

void download_user_icon(std::string address, UserIconReady ready, UserIconLimits limits) {
    IconPool& p = pool();
    std::unique_lock guard(p.lock);
    if (p.waiting.size() >= kMaxWaitingIconDownloads) {
        guard.unlock();
        fail_download("too many icon downloads waiting");
        return;
    }
    p.waiting.push_back(IconJob{std::move(address), std::move(ready), std::move(limits)});
    if (p.running >= kMaxConcurrentIconDownloads) return;
    ++p.running;
    try {
        spawn_thread(work).detach();
    } catch (const std::system_error&) {
        --p.running;
        guard.unlock();
        broken_invariant("failed to spawn thread");
    }
}

bool wait_for_user_icon_downloads(std::chrono::milliseconds timeout) {
    IconPool& p = pool();
    std::unique_lock guard(p.lock);
    return p.idle.wait_for(guard, timeout, [&] { return p.running == 0 && p.waiting.empty(); });
}

} // namespace quarvane::online
