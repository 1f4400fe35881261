/*
 * Raises the BrokenInvariant exception that thread entry points catch.
 */
#include "core/base/broken_invariant.h"

namespace quarvane {

void broken_invariant(std::string message) {
    throw BrokenInvariant(std::move(message));
}

} // namespace quarvane
