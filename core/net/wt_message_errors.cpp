/*
 * Renders frame read and write errors as debug text by visiting each error's variant with a
 * formatter that has one overload per alternative, printing the alternative's name and its payload
 * in parentheses.
 */
#include "core/net/wt_message_errors.h"

#include <fmt/format.h>

namespace quarvane::net {

namespace {

struct ReadFormatter {
    std::string operator()(const WtMessageReadError::Io& e) const {
        return fmt::format("Io({})", debug_string(e.error));
    }
    std::string operator()(const WtMessageReadError::StreamRead& e) const {
        return fmt::format("StreamRead({})", debug_string(e.error));
    }
    std::string operator()(const WtMessageReadError::InvalidUtf8& e) const {
        // Only the size of the rejected body and its valid prefix are printed, never the bytes: a
        // 10-byte body that breaks at byte 4 gives "InvalidUtf8(10 bytes, valid up to 4)".
        return fmt::format("InvalidUtf8({} bytes, valid up to {})", e.bytes.size(), e.valid_up_to);
    }
};

struct WriteFormatter {
    std::string operator()(const WtMessageWriteError::Io& e) const {
        return fmt::format("Io({})", debug_string(e.error));
    }
    std::string operator()(const WtMessageWriteError::StreamWrite& e) const {
        return fmt::format("StreamWrite({})", debug_string(e.error));
    }
};

} // namespace

std::string debug_string(const WtMessageReadError& error) {
    return std::visit(ReadFormatter{}, error.value);
}
std::string debug_string(const WtMessageWriteError& error) {
    return std::visit(WriteFormatter{}, error.value);
}

} // namespace quarvane::net
