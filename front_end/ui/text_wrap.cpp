#include "ui/text_wrap.h"

#include <cstdint>

#include "render/font_and_renderer.h"
#include "ui/ui2.h"

namespace {

// The length in bytes of the UTF-8 character that starts at `text[at]`: a continuation or stray byte
// counts alone, so a damaged text is still broken somewhere.
std::size_t CharLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t length = 1;
    while (length < n && at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// One paragraph (no line breaks) into `out`, lines joined by "\n".
void WrapParagraph(std::string_view paragraph, int max_width,
                   const std::function<int(std::string_view)>& width_of, int space_width, std::string& out) {
    std::string line;
    int line_width = 0;
    const auto end_line = [&] {
        out += line;
        out += '\n';
        line.clear();
        line_width = 0;
    };
    std::size_t start = 0;
    while (start <= paragraph.size()) {
        const std::size_t space = paragraph.find(' ', start);
        const std::string_view word =
            paragraph.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        start = space == std::string_view::npos ? paragraph.size() + 1 : space + 1;
        const int word_width = width_of(word);
        if (!line.empty() && line_width + space_width + word_width <= max_width) {
            line += ' ';
            line += word;
            line_width += space_width + word_width;
            continue;
        }
        if (!line.empty()) end_line();
        if (word_width <= max_width) {
            line = word;
            line_width = word_width;
            continue;
        }
        // A word wider than a line: as many characters as fit, then the next line; at least one each.
        for (std::size_t at = 0; at < word.size();) {
            const std::size_t length = CharLength(word, at);
            const std::string_view character = word.substr(at, length);
            const int width = width_of(character);
            if (!line.empty() && line_width + width > max_width) end_line();
            line += character;
            line_width += width;
            at += length;
        }
    }
    out += line;
}

} // namespace

std::string WrapText(std::string_view text, int max_width,
                     const std::function<int(std::string_view)>& width_of) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    const int space_width = width_of(" ");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        WrapParagraph(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
            max_width, width_of, space_width, out);
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string WrapTextForFont(TTF_Font* font, std::string_view text, int max_width) {
    std::string piece;
    return WrapText(text, max_width, [&](std::string_view part) {
        piece.assign(part);
        int width = 0;
        if (TTF_SizeUTF8(font, piece.c_str(), &width, nullptr) != 0) return 0;
        return width;
    });
}

std::string WrapToNode(UI2& ui, TTF_Font* font, const std::string& node, std::string_view text) {
    std::int32_t left = 0;
    std::int32_t right = 0;
    ui.NodeXRange(node, &left, &right);
    const float scale = ui_scale(ui.State());
    const int line_skip = TTF_FontLineSkip(font);
    if (right <= left || scale <= 0 || line_skip <= 0) return std::string(text);
    // A text's picture is drawn with its lines at most kFontSize × scale apart, where the font sets
    // them line_skip apart: a line of w font pixels is drawn w × kFontSize / line_skip × scale wide.
    // A twentieth is left spare for the kerning the sum of word widths leaves out.
    const double width = static_cast<double>(right - left) / scale * line_skip / kFontSize * 0.95;
    return WrapTextForFont(font, text, static_cast<int>(width));
}
