#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace quarvane {

// A 128-bit UUID. Text form: 36 characters, lower-case hexadecimal in groups 8-4-4-4-12.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) UUID.
    static Uuid new_v4();
    // Accepts the hyphenated form, 32 bare hexadecimal digits, the hyphenated form in braces, and
    // the hyphenated form after "urn:uuid:"; digits in either case. The error is the reason in words.
    static std::expected<Uuid, std::string> parse(std::string_view text);
    std::string to_string() const;
    // Appends the 36-character form.
    void append_to(std::string& out) const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace quarvane

template <>
struct std::hash<quarvane::Uuid> {
    std::size_t operator()(const quarvane::Uuid& u) const noexcept {
        std::uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            a = (a << 8) | u.bytes[static_cast<std::size_t>(i)];
            b = (b << 8) | u.bytes[static_cast<std::size_t>(i + 8)];
        }
        return static_cast<std::size_t>(a ^ (b * 0x9e3779b97f4a7c15ULL));
    }
};
