#pragma once

// A text that must never reach a log (a password, an account token): read and written as a plain
// JSON string, shown as "<redacted>" in the debug form, which diagnostics print.

#include <string>

namespace quarvane::json {

struct SecretText {
    std::string text;
    friend bool operator==(const SecretText&, const SecretText&) = default;
};

} // namespace quarvane::json
