#pragma once

// Standard output replaced by a pipe that nobody reads, already full: whatever writes to it now waits,
// as for a reader that has stopped. drain() reads the pipe until every line handed to the line
// printer so far is written, and gives standard output back.

#include "core/base/log_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace quarvane::testing {

class UnreadStdout {
public:
    UnreadStdout() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
        read_end_ = fds[0];
        const std::string block(4096, '.');
        while (::write(fds[1], block.data(), block.size()) > 0) {
        }
        // From now on a write waits, as it would for a reader that stopped.
        ::fcntl(fds[1], F_SETFL, 0);
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
    }
    // Reads the pipe until the lines handed over so far are written; what came after the filler.
    std::string drain() {
        ::fcntl(read_end_, F_SETFL, O_NONBLOCK);
        std::string got;
        std::atomic<bool> flushed{false};
        std::thread flusher([&] {
            flushed = flush_lines(std::chrono::seconds(60));
            // The writer is done with the pipe: standard output goes back to what it was.
            ::dup2(saved_, STDOUT_FILENO);
        });
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) break; // every write end is closed
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        flusher.join();
        EXPECT_TRUE(flushed.load());
        ::close(read_end_);
        ::close(saved_);
        return got.substr(got.find_first_not_of('.'));
    }

private:
    int read_end_ = -1;
    int saved_ = -1;
};

} // namespace quarvane::testing
