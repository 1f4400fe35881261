#pragma once

#include <memory>

#include "core/net/quic_endpoint.h"

namespace quarvane::net::detail {

// Held by the server or client object and by every request and session made on its endpoint: the
// endpoint keeps running until the last of them is gone, then shuts down.
class EndpointAnchor {
public:
    explicit EndpointAnchor(std::shared_ptr<Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
    ~EndpointAnchor() { endpoint_->shutdown(); }
    EndpointAnchor(const EndpointAnchor&) = delete;
    EndpointAnchor& operator=(const EndpointAnchor&) = delete;

    Endpoint& endpoint() const { return *endpoint_; }

private:
    std::shared_ptr<Endpoint> endpoint_;
};

} // namespace quarvane::net::detail
