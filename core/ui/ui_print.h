#pragma once

#include <string_view>

namespace quarvane {

// One diagnostic line of the UI on standard output; UI diagnostics are never fatal.
void ui_print_line(std::string_view line);

} // namespace quarvane
