#include "core/base/log_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quarvane {
namespace {

TEST(BoundedDebug, PeerTextIsEscapedAndCut) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const std::string a200(200, 'a');
    const std::vector<Case> cases = {
        {"plain", "castle", "\"castle\""},
        {"a line break cannot forge a line", "x\nRemoved client. Client count: 0",
         "\"x\\nRemoved client. Client count: 0\""},
        {"carriage return, quote and backslash", "a\r\"b\\", "\"a\\r\\\"b\\\\\""},
        {"other controls and C1", std::string("\x1b[2J\0\xc2\x85", 7), "\"\\u{1b}[2J\\0\\u{85}\""},
        {"exactly at the bound", a200, "\"" + a200 + "\""},
        {"one byte over", a200 + "b", "\"" + a200 + "\"… (201 bytes)"},
        {"a character across the bound is left out whole", std::string(199, 'a') + "\xc3\xa9",
         "\"" + std::string(199, 'a') + "\"… (201 bytes)"},
        {"a megabyte", std::string(1 << 20, 'z'), "\"" + std::string(200, 'z') + "\"… (1048576 bytes)"},
        {"an escape does not count against the bound", std::string(300, '\n'),
         "\"" +
             [] {
                 std::string s;
                 for (int i = 0; i < 200; ++i)
                     s += "\\n";
                 return s;
             }() +
             "\"… (300 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounded_debug(c.text), c.shown);
    }
}

TEST(BoundedDebug, PlainFormHasNoQuotes) {
    EXPECT_EQ(bounded_plain("unknown variant `A\nB`, expected `ChatMsg`"),
              "unknown variant `A\\nB`, expected `ChatMsg`");
    EXPECT_EQ(bounded_plain(std::string(250, 'e'), 10), "eeeeeeeeee… (250 bytes)");
}

// Standard output replaced by a pipe that nobody reads, already full, for the lifetime of the
// fixture; afterwards the pipe is read to its end and standard output restored.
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

TEST(PrintLine, AReaderThatDoesNotReadHoldsNobodyUp) {
    const std::uint64_t dropped_before = dropped_lines();
    UnreadStdout out;
    // Each call returns although nothing is read; the queue's bound drops the surplus.
    constexpr int kLines = 20000;
    for (int i = 0; i < kLines; ++i)
        print_out("line {}", i);
    const std::uint64_t dropped = dropped_lines() - dropped_before;
    EXPECT_GT(dropped, 0u);
    const std::string written = out.drain();
    // The lines printed keep their order; where lines were dropped, one line says how many.
    std::uint64_t next = 0;
    std::uint64_t counted = 0;
    std::size_t at = 0;
    while (at < written.size()) {
        const std::size_t end = written.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = written.substr(at, end - at);
        at = end + 1;
        unsigned long long n = 0;
        if (std::sscanf(line.c_str(), "line %llu", &n) == 1) {
            EXPECT_EQ(n, next) << "a line out of its place";
            next = n + 1;
            continue;
        }
        ASSERT_EQ(std::sscanf(line.c_str(), "(%llu lines were not printed", &n), 1) << line;
        EXPECT_EQ(line, fmt::format("({} lines were not printed: the output was not read in time)", n));
        next += n;
        counted += n;
    }
    EXPECT_EQ(next, static_cast<std::uint64_t>(kLines));
    EXPECT_EQ(counted, dropped);
}

} // namespace
} // namespace quarvane
