#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "core/net/capsule.h"
#include "core/net/net_error.h"
#include "core/net/quic_connection.h"
#include "core/net/wt_session.h"

namespace quarvane::net::testing {

// The close capsule a session read from its peer, if one arrived.
inline std::optional<h3::SessionClose> received_close_capsule(const WtSession& session) {
    const auto connection = detail::session_connection(session);
    const auto stream = connection->find_stream(static_cast<std::int64_t>(session.id()));
    if (!stream || !stream->capsules) return std::nullopt;
    return stream->capsules->close();
}

// Whether the peer's session close told `session` the code and reason, in its end (`info`) and by the
// close capsule itself. Our own client also takes them from the connection's close, but a browser
// learns them from the capsule alone: the connection's close, read first, reaches it as a lost
// connection.
inline ::testing::AssertionResult told_by_close_capsule(const WtSession& session, const CloseInfo& info,
                                                        std::uint32_t code, std::string_view reason) {
    const auto capsule = received_close_capsule(session);
    if (capsule && capsule->code == code && capsule->reason == reason &&
        info.kind == CloseKind::PeerApplication && info.webtransport_code() == code &&
        info.reason == reason) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "capsule read: " << capsule.has_value() << ", " << debug_string(info);
}

} // namespace quarvane::net::testing
