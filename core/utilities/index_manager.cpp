/*
 * Manages the lifetime of network ids. IndexManager::allocate takes the most recently released id,
 * or else the next counter value, under its mutex. It wraps that id in a NetworkId that holds a
 * shared pointer back to the manager. When a NetworkId is destroyed or move-assigned over,
 * give_back returns its id to that manager and drops the pointer. A moved-from NetworkId holds no
 * issuer and returns nothing.
 */
#include "core/utilities/index_manager.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

NetworkId& NetworkId::operator=(NetworkId&& other) noexcept {
    if (this != &other) {
        give_back();
        id_ = other.id_;
        issuer_ = std::move(other.issuer_);
    }
    return *this;
}

NetworkId::~NetworkId() {
    give_back();
}

void NetworkId::give_back() noexcept {
    if (issuer_) {
        issuer_->release(id_);
        issuer_.reset();
    }
}

NetworkId IndexManager::allocate() {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        if (!free_ids_.empty()) {
            id = free_ids_.back();
            free_ids_.pop_back();
        } else {
            // UINT64_MAX is never issued, so next_ cannot wrap back to ids still in use.
            if (next_ == UINT64_MAX) {
                broken_invariant("network ids exhausted");
            }
            id = next_++;
        }
    }
    return NetworkId(id, shared_from_this());
}

void IndexManager::release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    free_ids_.push_back(id);
}

std::vector<std::uint64_t> IndexManager::free_ids() const {
    std::lock_guard lock(mutex_);
    return free_ids_;
}

std::uint64_t IndexManager::next() const {
    std::lock_guard lock(mutex_);
    return next_;
}

} // namespace quarvane
