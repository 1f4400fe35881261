#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarvane::ron {

// A reader error: where it was found (line and byte column, both from 1) and what went wrong.
struct Error {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;

    // "line:column: message", the form every caller prints.
    std::string to_string() const;

    bool operator==(const Error&) const = default;
};

// Builds the error for a byte offset into `text`, counting lines and columns up to it.
Error error_at(std::string_view text, std::size_t offset, std::string message);

} // namespace quarvane::ron
