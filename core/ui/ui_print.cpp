/*
 * Writes one UI diagnostic line to standard output through print_out.
 */
#include "core/ui/ui_print.h"

#include "core/base/log_line.h"

#include <cstdio>

namespace quarvane {

void ui_print_line(std::string_view line) {
    print_out("{}", line);
}

} // namespace quarvane
