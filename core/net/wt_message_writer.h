#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/base/async_mutex.h"
#include "core/net/wt_message_errors.h"
#include "core/net/wt_session.h"

namespace quarvane::net {

// Writes frames to the sending half of a stream. A shared handle: copies write to the same stream,
// one whole frame at a time, in the order their writers obtained the lock.
class WtMessageWriter {
public:
    explicit WtMessageWriter(SendStream stream);

    // Writes the 8-byte little-endian length of `text` and then its bytes. `text` must stay alive
    // until the write completes.
    asio::awaitable<std::expected<void, WtMessageWriteError>> write_message(std::string_view text) const;

private:
    struct Shared {
        explicit Shared(SendStream s) : stream(std::move(s)) {}
        AsyncMutex mutex;
        SendStream stream;
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace quarvane::net
