/*
 * Splits an image reference at its last "$" into a file and a comma-separated list of key or
 * key=value items, which set gray, white_outline and a tint colour. Items are applied in order, so
 * a later color_mod replaces an earlier one. An empty item, as from a trailing comma or a "$" at
 * the very end, has an empty key and prints as unrecognized.
 */
#include "render/image_modifiers.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// Both cases are accepted: 'F' and 'f' are both 15.
std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

void ApplyColorMod(std::string_view value, SDL_Color& color) {
    std::optional<SDL_Color> parsed;
    if (value.size() == 6) {
        Uint8 parts[3];
        // Six digits carry no alpha, so a parsed tint is always opaque.
        parsed = SDL_Color{0, 0, 0, 255};
        // The loop stops at the first bad pair, because resetting `parsed` ends it.
        for (int i = 0; i < 3 && parsed; ++i) {
            const auto hi = HexDigit(value[2 * i]);
            const auto lo = HexDigit(value[2 * i + 1]);
            if (!hi || !lo)
                parsed.reset();
            else
                parts[i] = static_cast<Uint8>(*hi * 16 + *lo);
        }
        // "FF8000" gives 255, 128, 0.
        if (parsed) *parsed = SDL_Color{parts[0], parts[1], parts[2], 255};
    }
    if (!parsed) {
        // One line for the whole value, and the image stays untinted rather than half tinted.
        std::printf("Invalid color_mod value: '%.*s'\n", static_cast<int>(value.size()), value.data());
        return;
    }
    color = *parsed;
}

} // namespace

ImageModifiers ParseImageModifiers(const std::string& path) {
    ImageModifiers out;
    const auto dollar = path.rfind('$');
    if (dollar == std::string::npos) {
        out.file = path;
        return out;
    }
    out.file = path.substr(0, dollar);
    std::string_view list = std::string_view(path).substr(dollar + 1);
    while (true) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        const auto eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        // A key without "=" gets an empty value, so a bare "color_mod" fails the six-digit check;
        // for gray and white_outline, any value is ignored.
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        if (key == "gray") {
            out.gray = true;
        } else if (key == "white_outline") {
            out.white_outline = true;
        } else if (key == "color_mod") {
            ApplyColorMod(value, out.color);
        } else {
            std::printf("Unrecognized image modifier: '%.*s'\n", static_cast<int>(key.size()), key.data());
        }
        if (comma == std::string_view::npos) break;
        // Skips past the comma so the next item starts after it.
        list.remove_prefix(comma + 1);
    }
    return out;
}
