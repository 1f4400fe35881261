#pragma once

#include <cstdint>

namespace quarvane::ron {

// Syntax extensions a configuration (or a file's own enable attribute) may switch on.
enum class Extension : std::uint8_t {
    // An optional value may be written as the bare value.
    ImplicitSome = 1 << 0,
    // A single-field wrapper record may be written as its content.
    UnwrapNewtypes = 1 << 1,
    // A variant whose payload is a record holds the record's fields directly inside its parentheses.
    UnwrapVariantNewtypes = 1 << 2,
};

struct Config {
    // How many nested levels the reader may enter at once. Values above kMaxNestingLimit are lowered
    // to it, so that no configuration lets the recursive reader exhaust the stack.
    unsigned nesting_limit = 128;
    std::uint8_t extensions = 0;

    static constexpr unsigned kMaxNestingLimit = 1024;

    bool has(Extension e) const { return (extensions & static_cast<std::uint8_t>(e)) != 0; }
    Config& enable(Extension e) {
        extensions |= static_cast<std::uint8_t>(e);
        return *this;
    }

    // The UI definition files: bare optional values and records inlined into their variant.
    static Config ui_definitions() {
        return Config{}.enable(Extension::ImplicitSome).enable(Extension::UnwrapVariantNewtypes);
    }
    // The settings file: no extensions unless the file enables them itself.
    static Config settings() { return Config{}; }
};

} // namespace quarvane::ron
