#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/base/ron/value.h"

namespace quarvane::ron {

// The pretty form: records, lists and maps laid out one element per line, each element followed by
// a comma; tuples on one line. No record names are added beyond those the value holds, no enable
// attribute is written, and nothing follows the last closing bracket.
struct PrettyConfig {
    std::string new_line = "\n";
    std::string indentor = "    ";
    std::string separator = " ";
    unsigned nesting_limit = 128;
};

enum class WriteError {
    NestingLimitExceeded,
    // A record, field or variant name that the reader would not take back as an identifier.
    InvalidIdentifier,
};

std::string_view to_string(WriteError e);

std::expected<std::string, WriteError> to_pretty_string(const Value& value, const PrettyConfig& config = {});

// The shortest plain decimal form (no exponent) that reads back to the same value, with ".0" when
// it has no fractional part; NaN, inf and -inf for the special values.
std::string format_float(double value);

// The string in double quotes, with the escapes the reader takes.
std::string quote_string(std::string_view s);

} // namespace quarvane::ron
