#include "core/online/user_icon_download.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/base/thread.h"
#include "core/base/utf8.h"
#include "core/net/http_client.h"
#include "core/online/endpoints.h"

namespace quarvane::online {

namespace {

// One download: its body, or nothing after the failure's line was printed, goes to `fetched` on the
// pool's thread.
using IconFetched = std::function<void(std::optional<std::string> body)>;

struct IconJob {
    std::string address;
    UserIconLimits limits;
    IconFetched fetched;
};

using PoolClock = std::chrono::steady_clock;

// One download in progress.
struct Running {
    PoolClock::time_point slow_at; // when it stops holding a place, if it still runs
    bool slow = false;
};

// The waiting downloads and the threads running them, one thread per download. Never destroyed: a
// download still running when the program ends must not find it gone.
struct IconPool {
    std::mutex lock;
    std::condition_variable idle;
    // A download started, ended or turned slow: for the watch over the slow ones.
    std::condition_variable changed;
    std::deque<IconJob> waiting;
    std::list<Running> running;
    std::size_t placed = 0; // running downloads that hold a place
    std::size_t slow = 0;   // running downloads that no longer do
    bool watching = false;
};

IconPool& pool() {
    static IconPool* value = new IconPool;
    return *value;
}

void fail_download(std::string_view why) {
    print_err("Failed to download user icon: {}", why);
}

void fail_file(std::string_view why) {
    print_err("Failed to create temp file for user icon: {}", why);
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

std::optional<std::string> run_download(const IconJob& job) {
    // The scheme is checked before libcurl sees the address, and libcurl is held to the two as well.
    const std::string_view address = job.address;
    if (!address.starts_with("http://") && !address.starts_with("https://")) {
        fail_download("only http and https addresses are fetched");
        return std::nullopt;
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
        return std::nullopt;
    }
    if (response->status >= 400 && response->status <= 599) {
        fail_download(fmt::format("HTTP status {}", response->status));
        return std::nullopt;
    }
    return std::move(response->body);
}

// The body in a new file: its path as UTF-8, or nothing after the line was printed.
std::optional<std::string> store_icon(const std::string& body, const std::filesystem::path& directory) {
    auto path = write_icon_file(body, directory);
    if (!path) return std::nullopt;
    if (!is_valid_utf8(path->native())) {
        // Nothing can show a file whose name cannot be told.
        std::filesystem::remove(*path);
        print_err("Failed to convent icon path into UTF-8 string.");
        return std::nullopt;
    }
    return path->native();
}

void start_waiting_locked(IconPool& p);

// Runs one download on its own thread, then lets the next waiting one start.
void run_job(IconJob job, std::list<Running>::iterator at) {
    IconPool& p = pool();
    const auto finish = [&] {
        job = IconJob{}; // the completion's captures go before the pool looks idle
        std::lock_guard guard(p.lock);
        --(at->slow ? p.slow : p.placed);
        p.running.erase(at);
        start_waiting_locked(p);
        if (p.running.empty() && p.waiting.empty()) p.idle.notify_all();
    };
    try {
        job.fetched(run_download(job));
    } catch (...) {
        // A broken invariant ends this thread; the other downloads go on.
        finish();
        throw;
    }
    finish();
}

// While downloads wait, turns each download that has run past its time into a slow one, which gives
// its place to the next waiting download, as long as the slow ones are within their bound.
void watch_slow_downloads() {
    IconPool& p = pool();
    std::unique_lock guard(p.lock);
    while (!p.waiting.empty()) {
        auto next = p.running.end();
        for (auto it = p.running.begin(); it != p.running.end(); ++it) {
            if (!it->slow && (next == p.running.end() || it->slow_at < next->slow_at)) next = it;
        }
        if (next == p.running.end() || p.slow >= kMaxSlowIconDownloads) {
            p.changed.wait(guard);
        } else if (const PoolClock::time_point due = next->slow_at; PoolClock::now() < due) {
            // A copy: the download may end, and its entry go, while this waits.
            p.changed.wait_until(guard, due);
        } else {
            next->slow = true;
            --p.placed;
            ++p.slow;
            start_waiting_locked(p);
        }
    }
    p.watching = false;
}

template <class F>
void spawn_locked(F&& body) {
    try {
        spawn_thread(std::forward<F>(body)).detach();
    } catch (const std::system_error&) {
        broken_invariant("failed to spawn thread");
    }
}

// With the lock held: starts waiting downloads while places are free, and the watch over the slow
// ones while some still wait.
void start_waiting_locked(IconPool& p) {
    while (!p.waiting.empty() && p.placed < kMaxConcurrentIconDownloads) {
        IconJob job = std::move(p.waiting.front());
        p.waiting.pop_front();
        const auto at = p.running.insert(p.running.end(), Running{PoolClock::now() + job.limits.slow_after});
        ++p.placed;
        try {
            spawn_locked([job = std::move(job), at]() mutable { run_job(std::move(job), at); });
        } catch (...) {
            --p.placed;
            p.running.erase(at);
            throw;
        }
    }
    if (!p.waiting.empty() && !p.watching) {
        p.watching = true;
        try {
            spawn_locked(watch_slow_downloads);
        } catch (...) {
            p.watching = false;
            throw;
        }
    }
    p.changed.notify_all();
}

// Queues the download; a refused one calls `fetched` with nothing at once.
void start_download(std::string address, UserIconLimits limits, IconFetched fetched) {
    IconPool& p = pool();
    std::unique_lock guard(p.lock);
    if (p.waiting.size() >= kMaxWaitingIconDownloads) {
        guard.unlock();
        fail_download("too many icon downloads waiting");
        fetched(std::nullopt);
        return;
    }
    p.waiting.push_back(IconJob{std::move(address), std::move(limits), std::move(fetched)});
    start_waiting_locked(p);
}

} // namespace

void download_user_icon(std::string address, UserIconReady ready, UserIconLimits limits) {
    std::filesystem::path directory = limits.directory;
    start_download(
        std::move(address), std::move(limits),
        [ready = std::move(ready), directory = std::move(directory)](std::optional<std::string> body) {
            if (!body) return;
            if (auto path = store_icon(*body, directory)) ready(std::move(*path));
        });
}

struct UserIconStore::Shared {
    enum class State { Pending, Ready, Failed };
    struct Entry {
        State state = State::Pending;
        std::string path;
        // The callers waiting for a pending download.
        std::vector<UserIconReady> waiting;
    };

    UserIconStoreLimits limits;
    mutable std::mutex lock;
    bool closed = false;
    bool refusal_told = false;
    std::map<std::string, Entry> entries;
    // Files on disk or on their way: the pending downloads and the icons there.
    std::size_t files = 0;
    // The bytes of the files on disk or being written.
    std::size_t bytes = 0;

    // Takes a fetched body (or nothing) for `address` on the download's thread.
    void fetched(const std::string& address, std::optional<std::string> body) {
        std::unique_lock guard(lock);
        auto it = entries.find(address);
        if (closed || it == entries.end()) return;
        const bool fits = body && body->size() <= limits.max_total_bytes - bytes;
        if (!fits) {
            if (body) fail_download("the game's icons are at their size bound");
            fail(it);
            return;
        }
        // Reserved before the write, so that two downloads ending together cannot pass the bound.
        bytes += body->size();
        guard.unlock();
        std::optional<std::string> path = store_icon(*body, limits.download.directory);
        guard.lock();
        it = entries.find(address);
        if (closed || it == entries.end()) {
            std::error_code ignored;
            if (path) std::filesystem::remove(*path, ignored);
            return;
        }
        if (!path) {
            bytes -= body->size();
            fail(it);
            return;
        }
        it->second.state = State::Ready;
        it->second.path = *path;
        std::vector<UserIconReady> waiting = std::move(it->second.waiting);
        guard.unlock();
        for (const UserIconReady& ready : waiting)
            ready(*path);
    }

    // Called with the lock held.
    void fail(std::map<std::string, Entry>::iterator it) {
        it->second.state = State::Failed;
        it->second.waiting.clear();
        --files;
    }
};

UserIconStore::UserIconStore(UserIconStoreLimits limits) : shared_(std::make_shared<Shared>()) {
    shared_->limits = std::move(limits);
}

UserIconStore::~UserIconStore() {
    std::map<std::string, Shared::Entry> entries;
    {
        std::lock_guard guard(shared_->lock);
        shared_->closed = true;
        entries = std::move(shared_->entries);
    }
    for (const auto& [address, entry] : entries) {
        std::error_code ignored;
        if (entry.state == Shared::State::Ready) std::filesystem::remove(entry.path, ignored);
    }
}

void UserIconStore::fetch(const std::string& address, UserIconReady ready) {
    Shared& s = *shared_;
    std::unique_lock guard(s.lock);
    if (auto it = s.entries.find(address); it != s.entries.end()) {
        Shared::Entry& entry = it->second;
        if (entry.state == Shared::State::Pending) {
            entry.waiting.push_back(std::move(ready));
        } else if (entry.state == Shared::State::Ready) {
            const std::string path = entry.path;
            guard.unlock();
            ready(path);
        }
        return;
    }
    if (s.files >= s.limits.max_files || s.bytes >= s.limits.max_total_bytes ||
        s.entries.size() >= s.limits.max_addresses) {
        // Not remembered: the addresses kept stay within the bound too.
        if (!std::exchange(s.refusal_told, true))
            fail_download(
                fmt::format("the game's icons are at their bound ({} files, {} bytes, {} addresses)",
                            s.limits.max_files, s.limits.max_total_bytes, s.limits.max_addresses));
        return;
    }
    Shared::Entry entry;
    entry.waiting.push_back(std::move(ready));
    s.entries.emplace(address, std::move(entry));
    ++s.files;
    UserIconLimits limits = s.limits.download;
    limits.max_body_bytes = std::min(limits.max_body_bytes, s.limits.max_total_bytes - s.bytes);
    guard.unlock();
    start_download(address, std::move(limits), [shared = shared_, address](std::optional<std::string> body) {
        shared->fetched(address, std::move(body));
    });
}

std::vector<std::string> UserIconStore::files() const {
    std::lock_guard guard(shared_->lock);
    std::vector<std::string> paths;
    for (const auto& [address, entry] : shared_->entries)
        if (entry.state == Shared::State::Ready) paths.push_back(entry.path);
    return paths;
}

bool wait_for_user_icon_downloads(std::chrono::milliseconds timeout) {
    IconPool& p = pool();
    std::unique_lock guard(p.lock);
    return p.idle.wait_for(guard, timeout, [&] { return p.running.empty() && p.waiting.empty(); });
}

} // namespace quarvane::online
