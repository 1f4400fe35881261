#include "core/base/log_line.h"
#include "tests/base/unread_stdout.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

TEST(PrintLine, AReaderThatDoesNotReadHoldsNobodyUp) {
    const std::uint64_t dropped_before = dropped_lines();
    testing::UnreadStdout out;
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

// Runs the small program of tests/base/log_line_exit.cc with its standard output on `fd`, printing the
// `lines` it names and ending by `end` ("return" or "exit"); its status.
int run_printer(const char* lines, const char* end, int fd) {
    const std::string program = QUARVANE_IN_BINARY("tests/base/log_line_exit");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(fd, STDOUT_FILENO) < 0) ::_exit(100);
        ::execl(program.c_str(), program.c_str(), lines, end, static_cast<char*>(nullptr));
        ::_exit(101);
    }
    // Far beyond the exit flush's bound: only a program that never ends gets here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the program did not end";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

bool ended_well(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A line too long to be written at once goes to the writer thread, and the short lines after it queue
// behind it: all of them are in the file once the program has ended, whichever way it ended.
TEST(PrintLine, EveryLineIsWrittenBeforeTheProgramEnds) {
    std::string expected = std::string(5010, 'x') + "\n";
    for (int i = 1; i < 10; ++i)
        expected += fmt::format("line {}\n", i);
    for (const char* end : {"return", "exit"}) {
        SCOPED_TRACE(end);
        std::string path = ::testing::TempDir() + "log_line_XXXXXX";
        const int fd = ::mkstemp(path.data());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(ended_well(run_printer("long", end, fd)));
        std::string written;
        char block[4096];
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
            written.append(block, static_cast<std::size_t>(n));
        ::close(fd);
        ::unlink(path.c_str());
        EXPECT_EQ(written, expected);
    }
}

TEST(PrintLine, AReaderThatStoppedDoesNotKeepTheProgramFromEnding) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Nobody reads: the pipe fills, and the rest waits in the queue until the exit flush gives up.
    EXPECT_TRUE(ended_well(run_printer("many", "return", fds[1])));
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace quarvane
