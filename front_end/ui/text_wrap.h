#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <SDL_ttf.h>

class UI2;

// Texts are drawn as one picture per text, shrunk to fit their node: a long line in a narrow node shrinks
// the whole text past reading in a small window. Breaking it into lines that fit the node keeps it at the
// UI's own text size.

// `text` broken into lines no wider than `max_width` as `width_of` measures a piece of it: at spaces
// where it can, inside a word only when the word alone is wider. A line's width is taken as the sum of
// its words' and spaces' widths. The text's own line breaks stay; spaces where a line is broken go.
std::string WrapText(std::string_view text, int max_width,
                     const std::function<int(std::string_view)>& width_of);

// WrapText with the widths `font` draws.
std::string WrapTextForFont(TTF_Font* font, std::string_view text, int max_width);

// `text` broken into lines that fit the width of the UI node `node` when drawn at the UI's text size; the
// text unchanged when the node has no width.
std::string WrapToNode(UI2& ui, TTF_Font* font, const std::string& node, std::string_view text);
