#pragma once

// The lines of each tutorial step: a title, blank lines between paragraphs, and the line with the
// step's progress placeholders ("{}").

#include <array>
#include <span>
#include <string_view>

namespace quarvane {

// Steps 0 to 12.
std::span<const std::string_view> tutorial_lines(std::size_t step);

} // namespace quarvane
