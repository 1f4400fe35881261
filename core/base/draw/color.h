#pragma once

#include <cstdint>

#include "core/base/ron/describe.h"

namespace quarvane::draw {

// Four 8-bit components, red first; packed into 32 bits with red in the low byte and alpha in the top.
struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;

    constexpr std::uint32_t packed() const {
        return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
    }
    // Written "(r, g, b, a)" in the object notation.
    static constexpr auto ron_record() {
        return ron::tuple_record<Color>("Color", &Color::r, &Color::g, &Color::b, &Color::a);
    }

    static constexpr Color unpack(std::uint32_t v) {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    }
};

inline constexpr Color kWhite{255, 255, 255, 255};

// Where a text sits across its rectangle and an image down its rectangle; the values cross the flat
// interface as they are.
enum class XFrom : std::uint8_t { left, center, right };
enum class YFrom : std::uint8_t { top, center, bottom };

constexpr auto ron_enum(XFrom) {
    return ron::EnumNames<XFrom, 3>{"XFrom", {"left", "center", "right"}};
}
constexpr auto ron_enum(YFrom) {
    return ron::EnumNames<YFrom, 3>{"YFrom", {"top", "center", "bottom"}};
}

} // namespace quarvane::draw
