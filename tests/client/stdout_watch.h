#pragma once

// Standard output (or error) redirected into a pipe for as long as this lives, so that a test can
// wait until a thread under test has printed a line: the only sign some of the client's waits give.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace quarvane::client::testing {

class StdoutWatch {
public:
    explicit StdoutWatch(int fd = 1) : fd_(fd) {
        std::fflush(stdout);
        std::fflush(stderr);
        int fds[2];
        if (::pipe(fds) != 0) return;
        read_fd_ = fds[0];
        saved_ = ::dup(fd_);
        ::dup2(fds[1], fd_);
        ::close(fds[1]);
        reader_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
                if (n <= 0) return;
                std::lock_guard lock(mutex_);
                text_.append(buffer, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
        });
    }
    ~StdoutWatch() { stop(); }
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

    // Puts standard output back; what was printed stays readable.
    void stop() {
        if (!reader_.joinable()) return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        reader_.join();
        ::close(read_fd_);
    }

    bool wait_for(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    int fd_;
    int read_fd_ = -1;
    int saved_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

} // namespace quarvane::client::testing
