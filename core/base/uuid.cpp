/*
 * Parses, prints and randomly generates 128-bit UUIDs. parse picks the accepted form from the
 * text's length alone (32, 36, 38 or 45 characters) and lets read_hex fill the bytes. Only when
 * that fails does it call reason, which rescans the input to say in words what is wrong. new_v4
 * copies libuuid's random bytes, and to_string wraps append_to, which writes lower-case hyphenated
 * text.
 */
#include "core/base/uuid.h"

#include <fmt/format.h>
#include <uuid/uuid.h>

#include <cstring>

namespace quarvane {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 32 hex digits, skipping hyphens at the given offsets (none for the simple form).
bool read_hex(std::string_view s, bool hyphenated, Uuid& out) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (s[i] != '-') return false;
            continue;
        }
        const int hi = hex_digit(s[i]);
        // Checking j against 32 before the write keeps a 33rd digit from writing past the 16
        // bytes.
        if (hi < 0 || j >= 32) return false;
        // An even j stores the high nibble and an odd j ORs in the low one: for "a3", j=0 stores
        // 0xa0, then j=1 makes it 0xa3.
        out.bytes[j / 2] = static_cast<std::uint8_t>(j % 2 == 0 ? hi << 4 : out.bytes[j / 2] | hi);
        ++j;
    }
    // Fewer than 32 digits fails here.
    return j == 32;
}

// Why `input` is not a UUID, in words.
std::string reason(std::string_view input) {
    std::string_view body = input;
    std::size_t offset = 0;
    bool simple = true;
    // The prefix is stripped so the group checks see the bare body, and offset keeps the reported
    // positions counted from the start of the whole input.
    if (input.size() >= 2 && input.front() == '{' && input.back() == '}') {
        body = input.substr(1, input.size() - 2);
        offset = 1;
        simple = false;
    } else if (input.starts_with("urn:uuid:")) {
        body = input.substr(9);
        offset = 9;
        simple = false;
    }
    std::size_t hyphens = 0;
    std::size_t bounds[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c >= 0x80) {
            // Takes the length of the UTF-8 sequence from its lead byte and clamps it to the
            // body's end, so the message quotes the whole character; the position is 1-based.
            std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
            len = std::min(len, body.size() - i);
            return fmt::format("invalid character: expected an optional prefix of `urn:uuid:` followed by "
                               "[0-9a-fA-F-], found `{}` at {}",
                               body.substr(i, len), i + offset + 1);
        }
        if (c == '-') {
            // Only the first four hyphen positions are kept, but every hyphen is counted, so six
            // groups are reported as "found 6".
            if (hyphens < 4) bounds[hyphens] = i;
            ++hyphens;
        } else if (hex_digit(static_cast<char>(c)) < 0) {
            return fmt::format("invalid character: expected an optional prefix of `urn:uuid:` followed by "
                               "[0-9a-fA-F-], found `{}` at {}",
                               static_cast<char>(c), i + offset + 1);
        }
    }
    // Without hyphens or a prefix, the fault is the length, reported as the whole input's size.
    if (hyphens == 0 && simple) {
        return fmt::format("invalid length: expected length 32 for simple format, found {}", input.size());
    }
    if (hyphens != 4) return fmt::format("invalid group count: expected 5, found {}", hyphens + 1);
    static constexpr std::size_t kStarts[5] = {0, 9, 14, 19, 24};
    static constexpr std::size_t kLens[5] = {8, 4, 4, 4, 12};
    for (std::size_t g = 0; g < 4; ++g) {
        // Each hyphen must sit at 8, 13, 18 or 23 in the body; a first hyphen at 7 reports group 0
        // as "found 7".
        if (bounds[g] != kStarts[g + 1] - 1) {
            return fmt::format("invalid group length in group {}: expected {}, found {}", g, kLens[g],
                               bounds[g] - kStarts[g]);
        }
    }
    // This is reached only when all four hyphens are in place, so the last group's length is the
    // one that is off.
    return fmt::format("invalid group length in group 4: expected 12, found {}", input.size() - kStarts[4]);
}

} // namespace

Uuid Uuid::new_v4() {
    uuid_t raw;
    uuid_generate_random(raw);
    Uuid u;
    std::memcpy(u.bytes.data(), raw, 16);
    return u;
}

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
    Uuid u;
    bool ok = false;
    switch (text.size()) {
    case 32:
        ok = read_hex(text, false, u);
        break;
    case 36:
        ok = read_hex(text, true, u);
        break;
    case 38:
        // 38 is the 36-character form plus the two braces.
        ok = text.front() == '{' && text.back() == '}' && read_hex(text.substr(1, 36), true, u);
        break;
    case 45:
        ok = text.starts_with("urn:uuid:") && read_hex(text.substr(9), true, u);
        break;
    default:
        break;
    }
    if (ok) return u;
    return std::unexpected(reason(text));
}

void Uuid::append_to(std::string& out) const {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xf];
    }
}

std::string Uuid::to_string() const {
    std::string s;
    s.reserve(36);
    append_to(s);
    return s;
}

} // namespace quarvane
