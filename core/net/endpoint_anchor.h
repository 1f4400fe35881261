#pragma once

#include <memory>

#include "core/net/quic_endpoint.h"

namespace quarvane::net::detail {

// Held by the server or client object and by every session made on its endpoint: the endpoint
// keeps running until the last of them is gone.
class EndpointAnchor {
public:
    explicit EndpointAnchor(std::shared_ptr<Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
    ~EndpointAnchor() { endpoint_->shutdown(); }
    EndpointAnchor(const EndpointAnchor&) = delete;
    EndpointAnchor& operator=(const EndpointAnchor&) = delete;

private:
    std::shared_ptr<Endpoint> endpoint_;
};

} // namespace quarvane::net::detail
