#pragma once

// The two unit choices the front end's drop-downs make for the online menus: the lifespan unit of a
// publishing token and the autosave interval unit of a hosted game. Each is process-wide behind a
// lock, since the front end sets it through the flat interface.

#include <cstdint>
#include <expected>
#include <string_view>

namespace quarvane::online_menus {

enum class TokenUnit : std::uint8_t { Hours, Days, Weeks, Years };
enum class AutosaveUnit : std::uint8_t { Seconds, Minutes, Hours, Days };

std::uint64_t seconds_per(TokenUnit unit);
std::uint64_t seconds_per(AutosaveUnit unit);

// The names are compared exactly; any other name prints "INVALID TIME UNITS NAME FROM C++: '<name>'"
// on standard error and selects Days. Bytes that are not UTF-8 are printed replaced.
void set_token_units(std::string_view name);
void set_autosave_units(std::string_view name);

// Days until the front end first sets a unit.
TokenUnit token_units();
AutosaveUnit autosave_units();

// Why a typed number did not parse; the texts are those the player sees after "Invalid number: ".
enum class ParseNumberError : std::uint8_t { Empty, InvalidDigit, TooLarge };
std::string_view describe(ParseNumberError error);

// An unsigned decimal number with an optional leading "+", no larger than `max`.
std::expected<std::uint64_t, ParseNumberError> parse_unsigned(std::string_view text, std::uint64_t max);

} // namespace quarvane::online_menus
