#pragma once

// The one UTF-8 toolkit of the core: checks, the encoder and the lossy conversion used wherever outside bytes
// (file names, flat-interface strings, file contents) become text. Well-formed means the Unicode definition:
// no overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequences.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarvane {

struct Utf8Error {
    std::size_t valid_up_to; // bytes before the first ill-formed sequence
    std::size_t invalid_len; // length of that ill-formed sequence's maximal subpart (1 to 3)
    bool truncated;          // the subpart is a correct beginning cut short by the end of the input
};

// The first ill-formed sequence of `bytes`, or nothing when all of it is well-formed UTF-8.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
    return !find_utf8_error(bytes).has_value();
}

// The length (1 to 4) of the well-formed sequence that starts at bytes[pos], or 0 when the sequence
// there is ill-formed or cut short. `pos` must be inside `bytes`.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos);

// The longest start of `text` of at most `bound` bytes that ends between two characters: a cut
// there leaves no character in pieces.
std::string_view utf8_prefix(std::string_view text, std::size_t bound);

// `bytes` as UTF-8 text, with each maximal subpart of an ill-formed sequence replaced by one U+FFFD
// (the "substitution of maximal subparts" practice).
std::string utf8_lossy(std::string_view bytes);

// The number of U+FFFD that utf8_lossy(bytes) inserts.
std::size_t count_utf8_replacements(std::string_view bytes);

// Whether `c` is a Unicode scalar value: at most U+10FFFF and not a surrogate. Only these have a
// UTF-8 form.
constexpr bool is_unicode_scalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Appends the UTF-8 form (1 to 4 bytes) of a Unicode scalar value. Anything else is a broken
// invariant: readers check escapes with is_unicode_scalar before they encode them.
void append_utf8(std::string& out, char32_t c);

} // namespace quarvane
