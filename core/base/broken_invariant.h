#pragma once

#include <exception>
#include <string>

namespace quarvane {

// A broken invariant: an unexpected empty value, an index out of range, a send on a closed internal
// channel. Only a thread's entry point catches it (see core/base/thread.h); that thread prints the
// message on stderr and ends, and its join handle reports the message as the thread's failure.
class BrokenInvariant : public std::exception {
public:
    explicit BrokenInvariant(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

[[noreturn]] void broken_invariant(std::string message);

} // namespace quarvane
