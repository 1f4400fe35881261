#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "core/net/net_error.h"

namespace quarvane::net {

// Why a frame could not be read.
struct WtMessageReadError {
    // Reading the length field failed, the stream ended inside or before it (UnexpectedEof), or the
    // length exceeds what this reader accepts (FrameTooLarge).
    struct Io {
        NetError error;
    };
    // The body did not arrive whole: finished early, reset by the peer, or the connection ended.
    struct StreamRead {
        NetError error;
    };
    // The body is not UTF-8; the whole frame has been consumed.
    struct InvalidUtf8 {
        std::string bytes;
        std::size_t valid_up_to;
    };
    std::variant<Io, StreamRead, InvalidUtf8> value;
};

// Why a frame could not be written.
struct WtMessageWriteError {
    // Writing the length field failed, or the stream took none of it (WriteZero).
    struct Io {
        NetError error;
    };
    // Writing the body failed.
    struct StreamWrite {
        NetError error;
    };
    std::variant<Io, StreamWrite> value;
};

// Debug forms: the variant's name and its payload in parentheses.
std::string debug_string(const WtMessageReadError& error);
std::string debug_string(const WtMessageWriteError& error);

} // namespace quarvane::net
