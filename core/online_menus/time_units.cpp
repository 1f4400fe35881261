/*
 * Holds the two process-wide unit choices, each in a function-local static slot guarded by its own
 * mutex, so setters and readers on different threads see whole values. Also converts each unit to
 * seconds and parses typed unsigned numbers with an explicit overflow check.
 */
#include "core/online_menus/time_units.h"

#include "core/base/log_line.h"
#include "core/base/utf8.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace quarvane::online_menus {

namespace {

// Pairs a unit with the mutex that every setter and getter takes before touching it.
template <class Unit>
struct UnitSlot {
    std::mutex lock;
    Unit unit;
};

UnitSlot<TokenUnit>& token_slot() {
    // Built on first use; C++ makes this initialisation thread-safe, and it starts at Days.
    static UnitSlot<TokenUnit> slot{{}, TokenUnit::Days};
    return slot;
}

UnitSlot<AutosaveUnit>& autosave_slot() {
    static UnitSlot<AutosaveUnit> slot{{}, AutosaveUnit::Days};
    return slot;
}

void report_invalid(std::string_view name) {
    print_err("INVALID TIME UNITS NAME FROM C++: '{}'", utf8_lossy(name));
}

} // namespace

std::uint64_t seconds_per(TokenUnit unit) {
    switch (unit) {
    case TokenUnit::Hours:
        return 3600;
    case TokenUnit::Days:
        return 86400;
    case TokenUnit::Weeks:
        return 604800;
    case TokenUnit::Years:
        // 31536000 is 365 × 86400, a year with no leap day.
        return 31536000;
    }
    // Reached only by a value outside the enumerators; it yields a day's worth of seconds.
    return 86400;
}

std::uint64_t seconds_per(AutosaveUnit unit) {
    switch (unit) {
    case AutosaveUnit::Seconds:
        return 1;
    case AutosaveUnit::Minutes:
        return 60;
    case AutosaveUnit::Hours:
        return 3600;
    case AutosaveUnit::Days:
        return 86400;
    }
    return 86400;
}

void set_token_units(std::string_view name) {
    // An unrecognised name is reported, and this Days value is then stored.
    TokenUnit unit = TokenUnit::Days;
    if (name == "Hours")
        unit = TokenUnit::Hours;
    else if (name == "Days")
        unit = TokenUnit::Days;
    else if (name == "Weeks")
        unit = TokenUnit::Weeks;
    else if (name == "Years")
        unit = TokenUnit::Years;
    else
        report_invalid(name);
    auto& slot = token_slot();
    std::lock_guard guard(slot.lock);
    slot.unit = unit;
}

void set_autosave_units(std::string_view name) {
    AutosaveUnit unit = AutosaveUnit::Days;
    if (name == "Seconds")
        unit = AutosaveUnit::Seconds;
    else if (name == "Minutes")
        unit = AutosaveUnit::Minutes;
    else if (name == "Hours")
        unit = AutosaveUnit::Hours;
    else if (name == "Days")
        unit = AutosaveUnit::Days;
    else
        report_invalid(name);
    auto& slot = autosave_slot();
    std::lock_guard guard(slot.lock);
    slot.unit = unit;
}

TokenUnit token_units() {
    auto& slot = token_slot();
    std::lock_guard guard(slot.lock);
    return slot.unit;
}

AutosaveUnit autosave_units() {
    auto& slot = autosave_slot();
    std::lock_guard guard(slot.lock);
    return slot.unit;
}

std::string_view describe(ParseNumberError error) {
    switch (error) {
    case ParseNumberError::Empty:
        return "cannot parse integer from empty string";
    case ParseNumberError::InvalidDigit:
        return "invalid digit found in string";
    case ParseNumberError::TooLarge:
        return "number too large to fit in target type";
    }
    // Only a value outside the enumerators falls through to here.
    return "invalid digit found in string";
}

std::expected<std::uint64_t, ParseNumberError> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::unexpected(ParseNumberError::Empty);
    // Only a leading '+' is stripped; a '-' fails later as InvalidDigit.
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    // A lone sign has no digits, which reads as a bad digit rather than as nothing typed.
    if (digits.empty()) return std::unexpected(ParseNumberError::InvalidDigit);
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(ParseNumberError::InvalidDigit);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value × 10 + digit stays within max exactly when value ≤ (max − digit) / 10. With max
        // 255 and value 25: digit 5 gives 250 / 10 = 25, which passes and yields 255; digit 6
        // gives 249 / 10 = 24, which is TooLarge. Errors come at the first failing character, so
        // "9999x" with max 100 reports TooLarge, not InvalidDigit.
        if (value > (max - digit) / 10) return std::unexpected(ParseNumberError::TooLarge);
        value = value * 10 + digit;
    }
    return value;
}

} // namespace quarvane::online_menus
