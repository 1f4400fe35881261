/*
 * Prints a broken invariant's message as one line on stderr.
 */
#include "core/base/thread.h"

#include <fmt/core.h>

#include <cstdio>

namespace quarvane::detail {

void report_broken_invariant(const std::string& message) {
    fmt::print(stderr, "{}\n", message);
}

} // namespace quarvane::detail
