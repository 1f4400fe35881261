#include "core/base/utf8.h"

#include <cstdint>
#include <cstring>

#include "core/base/broken_invariant.h"

namespace quarvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Step {
    std::size_t len; // bytes consumed
    bool valid;      // a whole well-formed sequence, else a maximal subpart of an ill-formed one
    bool truncated;  // an ill-formed subpart that only the end of the input cut short
};

// Reads one sequence at `pos`. The accepted ranges of the second byte depend on the lead byte; they
// exclude overlongs (E0, F0), surrogates (ED) and values above U+10FFFF (F4). An ill-formed sequence
// is cut at the first byte that no longer fits, which makes the consumed bytes its maximal subpart.
Step step(std::string_view bytes, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return {1, true, false};

    std::size_t need = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false, false}; // a continuation byte, C0, C1 or F5..FF: never part of a sequence
    }

    std::size_t len = 1;
    for (std::size_t k = 0; k < need; ++k, low = 0x80, high = 0xBF) {
        if (pos + len >= bytes.size()) return {len, false, true};
        const std::uint8_t b = byte(pos + len);
        if (b < low || b > high) return {len, false, false};
        ++len;
    }
    return {len, true, false};
}

} // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII runs are the common case: skip them 32 bytes at a time while no byte has its high
        // bit set (a whole world frame is mostly ASCII), then eight at a time up to the first
        // byte that is not.
        constexpr std::uint64_t kHighBits = 0x8080808080808080u;
        while (bytes.size() - pos >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, bytes.data() + pos, sizeof words);
            if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
            pos += 32;
        }
        while (bytes.size() - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if (word & kHighBits) break;
            pos += 8;
        }
        if (pos == bytes.size()) break;
        if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Step s = step(bytes, pos);
        if (!s.valid) return Utf8Error{pos, s.len, s.truncated};
        pos += s.len;
    }
    return std::nullopt;
}

std::string_view utf8_prefix(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return text;
    std::size_t cut = bound;
    // Back over continuation bytes, so that a character is kept whole or left out.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos) {
    const Step s = step(bytes, pos);
    return s.valid ? s.len : 0;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Step s = step(bytes, pos);
        if (s.valid) {
            out.append(bytes.substr(pos, s.len));
        } else {
            out.append(kReplacement);
        }
        pos += s.len;
    }
    return out;
}

std::size_t count_utf8_replacements(std::string_view bytes) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Step s = step(bytes, pos);
        count += s.valid ? 0 : 1;
        pos += s.len;
    }
    return count;
}

void append_utf8(std::string& out, char32_t c) {
    if (!is_unicode_scalar(c)) broken_invariant("append_utf8: not a Unicode scalar value");
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace quarvane
