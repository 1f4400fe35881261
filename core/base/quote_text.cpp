/*
 * Builds the double-quoted, escaped form of a text in one pass over its bytes: a named escape is
 * tried first, then a numeric escape for control bytes, then optionally for C1 controls; every
 * other byte, other UTF-8 included, is copied as it is.
 */
#include "core/base/quote_text.h"

#include <fmt/format.h>

namespace quarvane {

namespace {

// The escape of a character that has one of its own, or null.
const char* named_escape(unsigned char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\0':
        return "\\0";
    default:
        return nullptr;
    }
}

void append_code_escape(std::string& out, unsigned char c) {
    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
}

} // namespace

std::string quote_text(std::string_view text, C1Controls c1) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const char* named = named_escape(c)) {
            out += named;
        } else if (c < 0x20 || c == 0x7f) {
            // Reached only for control bytes without a named escape, and for DEL (0x7f).
            append_code_escape(out, c);
        } else if (c1 == C1Controls::Escape && c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            append_code_escape(out, static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += text[i];
        }
    }
    out += '"';
    return out;
}

} // namespace quarvane
