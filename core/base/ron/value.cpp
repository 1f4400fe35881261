/*
 * Defines the equality operators declared in value.h as defaulted member-by-member comparisons, so
 * two Values are equal only when they hold the same alternative with equal contents, recursively.
 */
#include "core/base/ron/value.h"

namespace quarvane::ron {

// Defined here, where every member type is complete.
bool Optional::operator==(const Optional&) const = default;
bool List::operator==(const List&) const = default;
bool Map::operator==(const Map&) const = default;
bool Tuple::operator==(const Tuple&) const = default;
bool Struct::operator==(const Struct&) const = default;
bool Value::operator==(const Value&) const = default;
bool Field::operator==(const Field&) const = default;
bool MapEntry::operator==(const MapEntry&) const = default;

} // namespace quarvane::ron
