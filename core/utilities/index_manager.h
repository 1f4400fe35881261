#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quarvane {

class IndexManager;

// A network's number. Owns its id: destroying it gives the id back to the allocator that issued it.
class NetworkId {
public:
    NetworkId(std::uint64_t id, std::shared_ptr<IndexManager> issuer) noexcept
        : id_(id), issuer_(std::move(issuer)) {}
    NetworkId(NetworkId&& other) noexcept = default;
    NetworkId& operator=(NetworkId&& other) noexcept;
    NetworkId(const NetworkId&) = delete;
    NetworkId& operator=(const NetworkId&) = delete;
    ~NetworkId();

    std::uint64_t value() const noexcept { return id_; }

private:
    void give_back() noexcept;

    std::uint64_t id_;
    std::shared_ptr<IndexManager> issuer_;
};

// Hands out network ids of one utility: the id given back most recently is reused first, otherwise the
// next never-used one. Shared with every NetworkId it issued, so it stands behind a lock.
class IndexManager : public std::enable_shared_from_this<IndexManager> {
public:
    static std::shared_ptr<IndexManager> create() {
        return std::shared_ptr<IndexManager>(new IndexManager());
    }

    NetworkId allocate();
    void release(std::uint64_t id);

    // For tests and diagnostics.
    std::vector<std::uint64_t> free_ids() const;
    std::uint64_t next() const;

private:
    IndexManager() = default;

    mutable std::mutex mutex_;
    std::vector<std::uint64_t> free_ids_;
    std::uint64_t next_ = 0;
};

} // namespace quarvane
