#include "core/base/log_line.h"

#include "core/base/quote_text.h"
#include "core/base/thread.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace quarvane {

namespace {

// What a stream's queue holds at most before lines are dropped.
constexpr std::size_t kQueueLines = 4096;
constexpr std::size_t kQueueBytes = std::size_t{1} << 20;
// A line up to this size goes into a pipe that polls writable without waiting (the pipe then has a
// free page).
constexpr std::size_t kDirectLineMax = PIPE_BUF;

std::atomic<std::uint64_t> g_dropped{0};

std::string_view cut_at_character(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return text;
    std::size_t cut = bound;
    // Back over continuation bytes, so that a character is kept whole or left out.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// True when a write would not wait: the stream has room, or has failed (the write then fails at
// once).
bool ready_now(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

// From the first line that waits, the program's end waits for the writers too (bounded), so that no
// line handed over is lost on the way out.
void flush_at_exit() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit([] { (void)flush_lines(kExitFlushLimit); }); });
}

class LineSink {
public:
    LineSink(std::FILE* stream) : stream_(stream), fd_(fileno(stream)) {}

    void print(std::string_view line) {
        std::unique_lock lock(mutex_);
        if (queue_.empty() && !writing_ && line.size() <= kDirectLineMax && ready_now(fd_)) {
            std::fflush(stream_); // whatever another part of the program left in the buffer goes first
            write_all(fd_, line);
            return;
        }
        if (queued_lines_ >= kQueueLines || queued_bytes_ + line.size() > kQueueBytes) {
            ++g_dropped;
            if (queue_.empty() || queue_.back().dropped == 0) queue_.push_back(Entry{{}, 0});
            ++queue_.back().dropped;
        } else {
            queue_.push_back(Entry{std::string(line), 0});
            ++queued_lines_;
            queued_bytes_ += line.size();
        }
        if (!writer_started_) {
            writer_started_ = true;
            spawn_thread([this] { run(); }).detach();
            flush_at_exit();
        }
        work_.notify_one();
    }

    bool flush_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return idle_.wait_until(lock, deadline, [&] { return queue_.empty() && !writing_; });
    }

private:
    struct Entry {
        std::string text;
        std::uint64_t dropped = 0; // a mark where lines were dropped: how many
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !queue_.empty(); });
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            std::string text;
            if (entry.dropped > 0) {
                text = fmt::format("({} lines were not printed: the output was not read in time)\n",
                                   entry.dropped);
            } else {
                --queued_lines_;
                queued_bytes_ -= entry.text.size();
                text = std::move(entry.text);
            }
            writing_ = true;
            lock.unlock();
            std::fflush(stream_);
            write_all(fd_, text);
            lock.lock();
            writing_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }

    std::FILE* stream_;
    int fd_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    std::size_t queued_lines_ = 0;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool writer_started_ = false;
};

// Kept for the whole run: the writer threads may still be writing while the program ends.
LineSink& out_sink() {
    static LineSink* sink = new LineSink(stdout);
    return *sink;
}
LineSink& err_sink() {
    static LineSink* sink = new LineSink(stderr);
    return *sink;
}

} // namespace

std::string bounded_debug(std::string_view text, std::size_t bound) {
    const std::string_view shown = cut_at_character(text, bound);
    std::string out = quote_text(shown, C1Controls::Escape);
    if (shown.size() < text.size()) out += fmt::format("… ({} bytes)", text.size());
    return out;
}

std::string bounded_plain(std::string_view text, std::size_t bound) {
    std::string quoted = bounded_debug(text, bound);
    // Drop the quotes around the escaped text, keeping what follows the closing one.
    const std::size_t close = quoted.rfind('"');
    quoted.erase(close, 1);
    quoted.erase(0, 1);
    return quoted;
}

void print_line(std::FILE* stream, std::string_view line) {
    if (stream == stdout) return out_sink().print(line);
    if (stream == stderr) return err_sink().print(line);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

bool flush_lines(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool out = out_sink().flush_until(deadline);
    const bool err = err_sink().flush_until(deadline);
    return out && err;
}

std::uint64_t dropped_lines() {
    return g_dropped.load();
}

} // namespace quarvane
