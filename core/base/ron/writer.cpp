/*
 * Turns a Value tree into its pretty text. PrettyWriter visits each alternative: scalars are
 * written directly, while lists, maps and records go through block, which puts one element per
 * line. enter and leave count nesting down from the configured limit around each container, and
 * the first failure stores its WriteError and stops the whole write. to_pretty_string runs one
 * writer per call and returns either the text or that error. format_float and quote_string supply
 * the scalar spellings.
 */
#include "core/base/ron/writer.h"

#include "core/base/quote_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace quarvane::ron {
namespace {

// An identifier is an ASCII letter or underscore followed by letters, digits or underscores. "_a1"
// passes; "1a", "a-b" and the empty string fail.
bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    const auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!start(s[0])) return false;
    for (const char c : s.substr(1))
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

class PrettyWriter {
public:
    // Each container entered takes one unit of depth_left_, so with a nesting_limit of 0 even a
    // top-level list fails.
    explicit PrettyWriter(const PrettyConfig& config) : config_(config), depth_left_(config.nesting_limit) {}

    bool write(const Value& v) {
        return std::visit([this](const auto& x) { return write_one(x); }, v.data);
    }

    std::string out;
    // Only meaningful after write has returned false; every failing path sets it through fail or a
    // nested write.
    WriteError error = WriteError::NestingLimitExceeded;

private:
    bool fail(WriteError e) {
        error = e;
        return false;
    }
    bool enter() {
        // With nesting_limit 2, writing [[[]]] goes 2 to 1 for the outer list and 1 to 0 for the
        // middle one, and the inner list fails here.
        if (depth_left_ == 0) return fail(WriteError::NestingLimitExceeded);
        --depth_left_;
        return true;
    }
    // Failing paths return before reaching leave. The depth is therefore only balanced on success,
    // and to_pretty_string discards the writer after the first failure.
    void leave() { ++depth_left_; }
    void indent() {
        for (unsigned i = 0; i < level_; ++i)
            out += config_.indentor;
    }
    bool name(std::string_view n) {
        // An empty name is an unnamed tuple or record and writes nothing; a non-empty one must be
        // an identifier.
        if (n.empty()) return true;
        if (!is_identifier(n)) return fail(WriteError::InvalidIdentifier);
        out += n;
        return true;
    }

    // One element per line, each followed by ","; `item` writes the element itself.
    template <class Range, class F>
    bool block(char open, char close, const Range& range, F&& item) {
        if (!enter()) return false;
        out += open;
        // An empty range stays on one line, as "[]" or "()", with no newline or indent inside.
        if (!range.empty()) {
            out += config_.new_line;
            ++level_;
            for (const auto& element : range) {
                indent();
                // With the default config, a List of 1 and 2 at top level becomes "[\n    1,\n
                // 2,\n]", with a trailing comma after every element.
                if (!item(element)) return false;
                out += ',';
                out += config_.new_line;
            }
            --level_;
            indent();
        }
        out += close;
        leave();
        return true;
    }

    bool write_one(const Unit&) {
        out += "()";
        return true;
    }
    bool write_one(bool b) {
        out += b ? "true" : "false";
        return true;
    }
    bool write_one(std::int64_t i) {
        out += fmt::format("{}", i);
        return true;
    }
    bool write_one(std::uint64_t i) {
        out += fmt::format("{}", i);
        return true;
    }
    bool write_one(double d) {
        out += format_float(d);
        return true;
    }
    bool write_one(const std::string& s) {
        out += quote_string(s);
        return true;
    }
    bool write_one(const Name& n) {
        if (!is_identifier(n.name)) return fail(WriteError::InvalidIdentifier);
        out += n.name;
        return true;
    }
    bool write_one(const Optional& o) {
        // None holds nothing, so it takes no nesting depth; Some counts as one level below.
        if (o.value.empty()) {
            out += "None";
            return true;
        }
        if (!enter()) return false;
        out += "Some(";
        if (!write(o.value.front())) return false;
        out += ')';
        leave();
        return true;
    }
    bool write_one(const List& l) {
        return block('[', ']', l.items, [this](const Value& v) { return write(v); });
    }
    bool write_one(const Map& m) {
        return block('{', '}', m.entries, [this](const MapEntry& e) {
            if (!write(e.key)) return false;
            out += ':';
            out += config_.separator;
            return write(e.value);
        });
    }
    // Unlike block, a tuple stays on one line. Tuple{"P", {1, 2}} becomes "P(1, 2)", with the
    // separator only between items.
    bool write_one(const Tuple& t) {
        if (!name(t.name)) return false;
        if (!enter()) return false;
        out += '(';
        for (std::size_t i = 0; i < t.items.size(); ++i) {
            if (i > 0) {
                out += ',';
                out += config_.separator;
            }
            if (!write(t.items[i])) return false;
        }
        out += ')';
        leave();
        return true;
    }
    bool write_one(const Struct& s) {
        if (!name(s.name)) return false;
        return block('(', ')', s.fields, [this](const Field& f) {
            // Field names are plain strings in a Struct, so each is checked here before it is
            // written.
            if (!is_identifier(f.name)) return fail(WriteError::InvalidIdentifier);
            out += f.name;
            out += ':';
            out += config_.separator;
            return write(f.value);
        });
    }

    const PrettyConfig& config_;
    unsigned depth_left_;
    unsigned level_ = 0;
};

} // namespace

std::string_view to_string(WriteError e) {
    switch (e) {
    case WriteError::NestingLimitExceeded:
        return "Nesting limit exceeded";
    case WriteError::InvalidIdentifier:
        return "Invalid identifier";
    }
    // Reached only for a value outside the two enumerators.
    return "Unknown error";
}

std::expected<std::string, WriteError> to_pretty_string(const Value& value, const PrettyConfig& config) {
    PrettyWriter writer(config);
    if (!writer.write(value)) return std::unexpected(writer.error);
    return std::move(writer.out);
}

std::string format_float(double value) {
    // NaN and the infinities are handled first; to_chars would spell them differently from the
    // names the header promises.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation of the largest double has 309 integer digits; the smallest subnormal needs
    // 1074 fractional digits.
    std::array<char, 1100> buf{};
    // Fixed format with no precision gives the shortest digits that round-trip. The buffer is
    // sized for the longest such text, so the result pointer always marks a complete conversion.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    std::string s(buf.data(), r.ptr);
    // A whole value such as 1e21 comes out as "1000000000000000000000" with no point, so ".0" is
    // appended; 2.5 stays "2.5".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string quote_string(std::string_view s) {
    return quote_text(s, C1Controls::Keep);
}

} // namespace quarvane::ron
