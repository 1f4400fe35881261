#pragma once

// Semantic Versioning 2.0.0 versions: major.minor.patch, an optional "-" pre-release part and an
// optional "+" build part. Saves carry the version of the program that wrote them.

#include "core/base/json/codec.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quarvane::saves {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers without the leading "-" / "+"; empty when absent.
    std::string pre;
    std::string build;

    // Parses a whole text; the error explains the first fault.
    static std::expected<SemanticVersion, std::string> parse(std::string_view text);
    std::string to_string() const;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

} // namespace quarvane::saves

// A JSON string holding the version's text form.
template <>
struct quarvane::json::Codec<quarvane::saves::SemanticVersion> {
    using V = quarvane::saves::SemanticVersion;
    static bool decode(Reader& r, V& out);
    static bool decode(ValueDecoder& d, const Value& v, V& out);
    static void encode(Writer& w, const V& v) { w.string(v.to_string()); }
    static void debug(std::string& out, const V& v) { out += v.to_string(); }
};
