/*
 * Parses absolute URLs, with no base, into Url, following the WHATWG URL Standard's steps.
 * parse_absolute_url trims the input and reads and lowercases the scheme. It then sends file URLs
 * to parse_file, special schemes and inputs starting with "//" to parse_authority, and everything
 * else to a hierarchical or opaque path; each route ends in parse_query_fragment. parse_host turns
 * host text into a bracketed IPv6 literal, a dotted IPv4 address, an IDNA-mapped ASCII domain or,
 * for non-special schemes, a percent-encoded opaque host. Url::serialize writes the parts back
 * out.
 */
#include "core/net/url.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <vector>

#include <unicode/uidna.h>

#include "core/base/utf8.h"

namespace quarvane::net {

namespace {

bool is_alpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Returns -1 for anything that is not a hex digit; ipv4_number also rejects digits at or above its
// radix.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Special schemes treat backslash as a slash, use the SpecialQuery set and, except file, need a
// non-empty host.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Whether byte c must be percent-encoded in the given set. Every byte below 0x20 or above 0x7e is,
// so controls, DEL and each byte of a non-ASCII UTF-8 sequence are always encoded. The other sets
// nest: Query lies inside Path, which lies inside Userinfo.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    const auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    const auto path = [&] { return query() || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; };
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return query();
    case EncodeSet::SpecialQuery:
        return query() || c == '\'';
    case EncodeSet::Path:
        return path();
    case EncodeSet::Userinfo:
        return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
               c == '|';
    }
    return true;
}

// Writes %XX in uppercase hex for each byte in the set: a space becomes %20 and the byte 0xC3
// becomes %C3.
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
}

std::string encoded(std::string_view text, EncodeSet set) {
    std::string out;
    append_encoded(out, text, set);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A % not followed by two hex digits is copied as it stands, so "%4" and "%zz" pass
        // through unchanged while "%41" becomes A.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Characters that make any host invalid; a non-special scheme's opaque host is checked against
// these alone.
bool is_forbidden_host(unsigned char c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// A domain, checked after IDNA mapping, also refuses every C0 control, % and DEL.
bool is_forbidden_domain(unsigned char c) {
    return is_forbidden_host(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// --- IPv4 -----------------------------------------------------------------------------------------

// A part's value, saturated above 2^32 (every such value fails the range checks anyway).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // Empty parts fail here, so "1..2" is not an address.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // A 0x or 0X prefix selects hex and any other leading zero selects octal: "0x1F" is 31, "017"
    // is 15, and "09" fails because 9 is not an octal digit. A bare "0x" leaves an empty run and
    // yields 0.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char ch : part) {
        const int digit = hex_value(static_cast<unsigned char>(ch));
        if (digit < 0 || digit >= radix) return std::nullopt;
        // The cap keeps value * 16 from overflowing on long inputs; a capped value is above 2^32
        // and so fails every limit parse_ipv4 applies.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
    }
    return value;
}

// Splits at every dot and keeps empty parts, so "a.b." gives "a", "b" and "", and the result is
// never empty.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a domain must be read as IPv4. One trailing dot is ignored, then the last label
// counts if it is all decimal digits or parses as a hex or octal number. So "example.0x10" is
// taken as an address and then fails, while "example.com" is not.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
        return true;
    return ipv4_number(last).has_value();
}

// Takes up to four parts; every part but the last must fit in a byte, and the last fills the
// remaining 5 - count bytes.
std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

// Writes the four bytes from high to low, in decimal.
std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xff);
        if (shift != 0) out += '.';
    }
    return out;
}

// --- IPv6 -----------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
    // Fills eight 16-bit pieces from the text between the brackets. compress records the piece
    // index where "::" appeared, and the pieces read after it are moved to the end once parsing is
    // done.
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = s.size();
    const auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(s[i]) : -1; };
    // A leading colon is valid only as the start of "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (p < n) {
        if (piece == 8) return std::nullopt;
        // A colon where a piece should begin is the second half of "::"; a second "::" fails.
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // A piece takes at most four hex digits; a fifth leaves p on a hex digit, which the checks
        // below reject.
        while (length < 4 && p < n && hex_value(s[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(s[p]));
            ++p;
            ++length;
        }
        // A dot means the digits just read began an embedded IPv4 address: p steps back to them,
        // and four decimal numbers fill two pieces, so piece may be at most 6.
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (p < n) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_digit(static_cast<unsigned char>(at(p) < 0 ? 0 : at(p)))) return std::nullopt;
                while (p < n && is_digit(s[p])) {
                    const int number = s[p] - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Each number shifts into the current piece, so 192 then 168 make 0xc0a8; the
                // piece index moves on after the second and fourth numbers.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // A single trailing colon, as in "1::2:", fails because no piece follows it.
        if (at(p) == ':') {
            ++p;
            if (p >= n) return std::nullopt;
        } else if (p < n) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // With "::", the pieces read after it are swapped to the end. For "1::2", piece 0 is 1, the
    // second colon sets piece and compress to 2, and 2 lands in piece 2; one swap then moves it to
    // piece 7. Without "::", exactly eight pieces are required.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of at least two zero pieces is compressed.
    int best_start = -1;
    // best_length starts at 1, so a lone zero piece is never compressed: [1,0,2,0,0,3,4,5]
    // compresses pieces 3 and 4, giving [1:0:2::3:4:5].
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            // The previous piece already ended in ':', so a run inside the address adds one colon,
            // while a run at piece 0 needs both.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        unsigned v = address[i];
        // Lowercase hex without leading zeros: 0x00ab is written ab.
        do {
            piece.insert(piece.begin(), kHex[v & 0xf]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// --- Domains --------------------------------------------------------------------------------------

const UIDNA* uts46() {
    // Opened once on first use. If ICU fails to open it, the null is kept, and every domain is
    // refused from then on.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* made = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_FAILURE(status) ? nullptr : made;
    }();
    return idna;
}

// Domain to ASCII with the web's settings: hyphen placement and DNS lengths are not checked, STD3
// rules are off (the forbidden code points are refused afterwards), bidi and joiner rules are on.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const UIDNA* idna = uts46();
    // Keeps the sizes passed to ICU, including the 16 extra bytes of the first buffer, within
    // int32_t.
    if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(domain.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        // On a first overflow the buffer is resized to the length ICU reported, plus one, and the
        // call is made once more; a second overflow fails the U_FAILURE check.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || length < 0) return std::nullopt;
        // Any error outside kIgnored, such as a bidi or joiner violation or a disallowed code
        // point, refuses the domain.
        if ((info.errors & ~kIgnored) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        if (out.empty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::expected<std::string, UrlParseError> parse_host(std::string_view input, bool special) {
    // Bracketed input must be one whole IPv6 literal, and is written back in canonical form:
    // "[0:0::1]" becomes "[::1]".
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::unexpected(UrlParseError::InvalidIpv6Address);
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(UrlParseError::InvalidIpv6Address);
        return serialize_ipv6(*address);
    }
    // Non-special schemes keep the host opaque. Forbidden characters fail, and other bytes are
    // kept, except controls and non-ASCII bytes, which are percent-encoded.
    if (!special) {
        for (const char c : input) {
            if (is_forbidden_host(static_cast<unsigned char>(c))) {
                return std::unexpected(UrlParseError::InvalidDomainCharacter);
            }
        }
        return encoded(input, EncodeSet::C0Control);
    }
    // Special hosts are percent-decoded and passed through utf8_lossy, then mapped by IDNA before
    // the character check, so "EX%41MPLE.com" ends as "example.com".
    const std::string domain = utf8_lossy(percent_decode(input));
    const auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::unexpected(UrlParseError::IdnaError);
    for (const char c : *ascii) {
        if (is_forbidden_domain(static_cast<unsigned char>(c))) {
            return std::unexpected(UrlParseError::InvalidDomainCharacter);
        }
    }
    // A domain whose last label is numeric must parse fully as IPv4 or the whole URL fails.
    if (ends_in_a_number(*ascii)) {
        const auto address = parse_ipv4(*ascii);
        if (!address) return std::unexpected(UrlParseError::InvalidIpv4Address);
        return serialize_ipv4(*address);
    }
    return *ascii;
}

// --- Paths ----------------------------------------------------------------------------------------

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool is_double_dot(std::string_view s) {
    // Counts two dots in any mix of '.' and %2e or %2E: "..", ".%2e", "%2E." and "%2e%2e". Other
    // lengths cannot match.
    if (s.size() == 2) return s == "..";
    const auto dot = [](std::string_view t) { return t == "." || t == "%2e" || t == "%2E"; };
    if (s.size() == 4)
        return (dot(s.substr(0, 1)) && dot(s.substr(1))) || (dot(s.substr(0, 3)) && dot(s.substr(3)));
    if (s.size() == 6) return dot(s.substr(0, 3)) && dot(s.substr(3));
    return false;
}

// A hierarchical path, its dot segments resolved; one leading slash is the path's own.
std::vector<std::string> parse_path(std::string_view text, bool special) {
    // Backslash separates segments only in special schemes.
    const auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    std::vector<std::string> segments;
    // An empty non-special path stays empty, while an empty special path becomes one empty
    // segment, which set_path writes as "/".
    if (!special && text.empty()) return segments;
    if (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
    std::string buffer;
    for (std::size_t i = 0;; ++i) {
        const bool end = i == text.size();
        if (end || is_slash(text[i])) {
            // ".." removes the previous segment and "." is dropped. At the end of the path either
            // one leaves an empty segment, so the trailing slash is kept: "/a/b/.." and "/a/."
            // both give "/a/", and "/.." gives "/".
            if (is_double_dot(buffer)) {
                if (!segments.empty()) segments.pop_back();
                if (end) segments.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (end) segments.emplace_back();
            } else {
                segments.push_back(buffer);
            }
            buffer.clear();
            if (end) break;
        } else {
            // Each byte is encoded as it is added, so the dot tests see "%2e" as typed, never a
            // decoded dot.
            append_encoded(buffer, text.substr(i, 1), EncodeSet::Path);
        }
    }
    return segments;
}

// The query and fragment of `rest`, which starts at "?", "#" or its end.
void parse_query_fragment(Url& url, std::string_view rest, bool special) {
    std::string_view fragment;
    bool has_fragment = false;
    // The fragment is cut off first, so a '?' after '#' belongs to the fragment.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        has_fragment = true;
        rest = rest.substr(0, hash);
    }
    // No query is set when rest begins at '#' or is empty. A lone "?" sets an empty query, which
    // serialize writes back as "?".
    if (!rest.empty() && rest.front() == '?') {
        url.query = encoded(rest.substr(1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    if (has_fragment) url.fragment = encoded(fragment, EncodeSet::Fragment);
}

void set_path(Url& url, std::string_view text, bool special) {
    // Appends '/' before each segment, so the segments "a" and "" give "/a/".
    for (const auto& segment : parse_path(text, special)) {
        url.path += '/';
        url.path += segment;
    }
}

std::expected<Url, UrlParseError> parse_port(Url url, std::string_view text) {
    if (text.empty()) return url;
    unsigned value = 0;
    for (const char c : text) {
        if (!is_digit(static_cast<unsigned char>(c))) return std::unexpected(UrlParseError::InvalidPort);
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps value far below unsigned overflow, however long the run.
        if (value > 65535) return std::unexpected(UrlParseError::InvalidPort);
    }
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
    return url;
}

// From just after "scheme://" (for special schemes: after any run of slashes).
std::expected<Url, UrlParseError> parse_authority(Url url, std::string_view rest, bool special) {
    // The authority ends at the first '/', '?' or '#', or also at a backslash for special schemes;
    // without any of these it runs to the end.
    const std::string_view delimiters = special ? std::string_view("/?#\\") : std::string_view("/?#");
    const std::size_t end = std::min(rest.find_first_of(delimiters), rest.size());
    std::string_view authority = rest.substr(0, end);
    const std::string_view after = rest.substr(end);

    // The last '@' ends the userinfo, so "a@b@host" gives the username "a%40b". The first ':' in
    // the userinfo splits off the password.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = userinfo.find(':');
        url.username = encoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos)
            url.password = encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        if (authority.empty()) return std::unexpected(UrlParseError::EmptyHost);
    }

    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    // Colons inside brackets belong to an IPv6 literal, so "[::1]:8080" splits at the colon after
    // ']'.
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const std::string_view host_text = authority.substr(0, colon);
    if (host_text.empty() && (special || colon != std::string_view::npos)) {
        return std::unexpected(UrlParseError::EmptyHost);
    }
    auto host = parse_host(host_text, special);
    if (!host) return std::unexpected(host.error());
    url.host = std::move(*host);
    if (colon != std::string_view::npos) {
        auto with_port = parse_port(std::move(url), authority.substr(colon + 1));
        if (!with_port) return with_port;
        url = std::move(*with_port);
    }

    // Whatever follows the authority is path up to the first '?' or '#', then query and fragment.
    const std::size_t path_end = std::min(after.find_first_of("?#"), after.size());
    set_path(url, after.substr(0, path_end), special);
    parse_query_fragment(url, after.substr(path_end), special);
    return url;
}

std::expected<Url, UrlParseError> parse_file(Url url, std::string_view rest) {
    const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    // A file URL always has a host, empty unless "//" introduces a non-empty one.
    url.host = "";
    std::string_view path_text = rest;
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        const std::string_view after = rest.substr(2);
        const std::size_t end = std::min(after.find_first_of("/\\?#"), after.size());
        const std::string_view host_text = after.substr(0, end);
        const bool drive_letter =
            host_text.size() == 2 && is_alpha(host_text[0]) && (host_text[1] == ':' || host_text[1] == '|');
        if (drive_letter) {
            path_text = after;
        } else {
            if (!host_text.empty()) {
                auto host = parse_host(host_text, true);
                if (!host) return std::unexpected(host.error());
                // localhost is stored as the empty host.
                url.host = *host == "localhost" ? std::string() : std::move(*host);
            }
            path_text = after.substr(end);
        }
    }
    const std::size_t path_end = std::min(path_text.find_first_of("?#"), path_text.size());
    set_path(url, path_text.substr(0, path_end), true);
    parse_query_fragment(url, path_text.substr(path_end), true);
    return url;
}

} // namespace

std::string_view url_parse_error_name(UrlParseError error) {
    switch (error) {
    case UrlParseError::EmptyHost:
        return "EmptyHost";
    case UrlParseError::IdnaError:
        return "IdnaError";
    case UrlParseError::InvalidPort:
        return "InvalidPort";
    case UrlParseError::InvalidIpv4Address:
        return "InvalidIpv4Address";
    case UrlParseError::InvalidIpv6Address:
        return "InvalidIpv6Address";
    case UrlParseError::InvalidDomainCharacter:
        return "InvalidDomainCharacter";
    case UrlParseError::RelativeUrlWithoutBase:
        return "RelativeUrlWithoutBase";
    case UrlParseError::RelativeUrlWithCannotBeABaseBase:
        return "RelativeUrlWithCannotBeABaseBase";
    case UrlParseError::SetHostOnCannotBeABaseUrl:
        return "SetHostOnCannotBeABaseUrl";
    case UrlParseError::Overflow:
        return "Overflow";
    }
    // A value outside the enumeration falls through to "Overflow".
    return "Overflow";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
    // An explicit port is used if set; otherwise the scheme's default, or none.
    return port ? port : default_port(scheme);
}

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // The userinfo and its '@' appear only when the username or the password is non-empty.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.starts_with("//")) {
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::expected<Url, UrlParseError> parse_absolute_url(std::string_view raw) {
    // Leading and trailing controls and spaces go, and so do tabs and newlines anywhere.
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20)
        --end;
    std::string input;
    input.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') input += raw[i];
    }

    // A scheme starts with a letter and runs over letters, digits, '+', '-' and '.' up to a ':'.
    // Anything else, such as "//host" or "a b:", is relative, which cannot be resolved without a
    // base.
    if (input.empty() || !is_alpha(static_cast<unsigned char>(input[0]))) {
        return std::unexpected(UrlParseError::RelativeUrlWithoutBase);
    }
    std::size_t i = 1;
    while (i < input.size()) {
        const auto c = static_cast<unsigned char>(input[i]);
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') break;
        ++i;
    }
    if (i == input.size() || input[i] != ':') return std::unexpected(UrlParseError::RelativeUrlWithoutBase);

    Url url;
    url.scheme.reserve(i);
    for (std::size_t k = 0; k < i; ++k)
        url.scheme += lower(input[k]);
    std::string_view rest = std::string_view(input).substr(i + 1);
    const bool special = is_special(url.scheme);

    // file has its own host and path rules, so it is handled before the other special schemes.
    if (url.scheme == "file") return parse_file(std::move(url), rest);
    if (special) {
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
            rest.remove_prefix(1);
        return parse_authority(std::move(url), rest, true);
    }
    // A non-special scheme has an authority only after "//".
    if (rest.starts_with("//")) return parse_authority(std::move(url), rest.substr(2), false);

    const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
    // A path starting with '/' is hierarchical and has its dot segments resolved. Any other path,
    // as in "mailto:a@b", is opaque and has only controls and non-ASCII bytes encoded.
    if (rest.starts_with("/")) {
        set_path(url, rest.substr(0, path_end), false);
    } else {
        url.opaque_path = true;
        url.path = encoded(rest.substr(0, path_end), EncodeSet::C0Control);
    }
    parse_query_fragment(url, rest.substr(path_end), false);
    return url;
}

} // namespace quarvane::net
