#include "core/ui/ui_print.h"

#include <cstdio>

namespace quarvane {

void ui_print_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace quarvane
