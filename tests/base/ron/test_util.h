#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/base/ron/parser.h"
#include "core/base/ron/writer.h"

namespace quarvane::ron {

// Lets GoogleTest show values in the notation itself.
inline void PrintTo(const Value& v, std::ostream* os) {
    auto text = to_pretty_string(v);
    *os << (text ? *text : std::string("<unwritable value>"));
}

// Runs a typed read over a whole text; "ok" or the error report.
template <class F>
std::string read_with(std::string_view text, const Config& config, F&& read) {
    auto r = read_document(text, config, read);
    return r ? "ok" : r.error().to_string();
}

// The error report of reading `text` as a generic value, or "ok". Skipping the value (as a record
// skips an unknown field) must give the same report, so every table of reading cases checks it too.
inline std::string value_error(std::string_view text, const Config& config = Config::settings()) {
    auto r = parse_value(text, config);
    const std::string report = r ? "ok" : r.error().to_string();
    EXPECT_EQ(read_with(text, config, [](Parser& p) { return p.skip_value(); }), report)
        << "skipping " << text;
    return report;
}

} // namespace quarvane::ron
