#pragma once

// Diagnostic lines on standard output and standard error, and how they show what a peer sent.
//
// A line is written whole, at once, when its stream can take it without waiting. When it cannot (a
// pipe whose reader is slow or stopped), the line joins a bounded queue that a writer thread of the
// stream empties; a line that finds the queue full is dropped and counted, and the writer prints the
// count once it catches up. So a thread that prints never waits on whoever reads its output, and
// lines keep their order.
//
// Whatever a peer supplied (a frame's text, a name, a chat line) is shown by bounded_debug: escaped,
// so that it can never forge a line of its own, and cut to a bound.

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace quarvane {

// How many bytes of a peer's text a line shows.
inline constexpr std::size_t kPeerTextBound = 200;

// The quoted, escaped debug form of `text` (as quote_text with C1 controls escaped). A text longer
// than `bound` bytes is cut at the last character boundary within the bound and followed by
// "… (N bytes)", N being the whole text's size.
std::string bounded_debug(std::string_view text, std::size_t bound = kPeerTextBound);

// As bounded_debug without the quotes: for a text of ours that may carry a peer's bytes, such as a
// decoder's error message.
std::string bounded_plain(std::string_view text, std::size_t bound = kPeerTextBound);

// Writes `line`, which ends with its line feed, on `stream` as described above. Streams other than
// stdout and stderr are written at once.
void print_line(std::FILE* stream, std::string_view line);

template <class... Args>
void print_out(fmt::format_string<Args...> format, Args&&... args) {
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    line += '\n';
    print_line(stdout, line);
}

template <class... Args>
void print_err(fmt::format_string<Args...> format, Args&&... args) {
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    line += '\n';
    print_line(stderr, line);
}

// Waits until every line handed over so far has been written, or `limit` has passed; true when
// nothing is left waiting.
bool flush_lines(std::chrono::milliseconds limit);

// How long the way out waits for lines still waiting. Once a line has waited, the program's end (the
// return from main, exit, a library's fatal-error handler that calls exit) flushes for at most this
// long, as does a hosted server's teardown: a reader that has stopped cannot keep the program from
// ending, and one that reads sees every line.
inline constexpr std::chrono::milliseconds kExitFlushLimit{2000};

// Lines dropped so far because their stream's queue was full.
std::uint64_t dropped_lines();

} // namespace quarvane
