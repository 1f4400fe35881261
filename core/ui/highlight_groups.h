#pragma once

// The tutorial's highlight groups: fixed lists of node names that pulse together.

#include <cstdint>

#include "core/ui/ui_state.h"

namespace quarvane {

inline constexpr std::uint8_t kHighlightGroupCount = 13;

// Sets (or clears) the tutorial highlight of every node of group `group` (0 to 12); names missing
// from the definitions are skipped silently, as is a group outside the table.
void set_highlight_group(std::uint8_t group, UiState& ui, bool on);

} // namespace quarvane
