/*
 * Turns a byte offset into a 1-based line and byte column, and formats a reader error as
 * "line:column: message".
 */
#include "core/base/ron/error.h"

#include <algorithm>

#include <fmt/format.h>

namespace quarvane::ron {

std::string Error::to_string() const {
    return fmt::format("{}:{}: {}", line, column, message);
}

Error error_at(std::string_view text, std::size_t offset, std::string message) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
    return Error{line, column, std::move(message)};
}

} // namespace quarvane::ron
