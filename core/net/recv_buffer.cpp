/*
 * Keeps received stream bytes in a deque of fixed-capacity heap chunks. append fills the last
 * chunk and opens new ones, front makes the first n unread bytes contiguous, copy_to reads them
 * without taking them, and drop moves past bytes already read. Each of these keeps size_ equal to
 * the sum of the chunks' unread bytes, and pops a chunk as soon as it is fully read.
 */
#include "core/net/recv_buffer.h"

#include <algorithm>
#include <cstring>

namespace quarvane::net::detail {

RecvBuffer::Chunk RecvBuffer::make_chunk(std::size_t capacity) {
    // Not cleared: every byte is written before it is read.
    return Chunk{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), capacity, 0, 0};
}

void RecvBuffer::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (chunks_.empty() || chunks_.back().end == chunks_.back().capacity)
            chunks_.push_back(make_chunk(std::clamp(std::max(bytes.size(), size_), kMinChunk, kMaxChunk)));
        Chunk& last = chunks_.back();
        const std::size_t n = std::min(bytes.size(), last.capacity - last.end);
        std::memcpy(last.bytes.get() + last.end, bytes.data(), n);
        last.end += n;
        size_ += n;
        bytes = bytes.subspan(n);
    }
}

std::span<const std::uint8_t> RecvBuffer::front(std::size_t n) {
    n = std::min(n, size_);
    if (n == 0) return {};
    // Bytes move only when the first chunk is too short: chunks are drained into one new chunk of
    // at least n bytes, which then goes in front.
    if (chunks_.front().unread() < n) {
        Chunk gathered = make_chunk(std::max(n, kMinChunk));
        while (gathered.end < n) {
            Chunk& first = chunks_.front();
            const std::size_t take = std::min(n - gathered.end, first.unread());
            std::memcpy(gathered.bytes.get() + gathered.end, first.bytes.get() + first.begin, take);
            gathered.end += take;
            first.begin += take;
            if (first.unread() == 0) chunks_.pop_front();
        }
        chunks_.push_front(std::move(gathered));
    }
    const Chunk& first = chunks_.front();
    return {first.bytes.get() + first.begin, n};
}

std::size_t RecvBuffer::copy_to(std::span<std::uint8_t> out) const {
    std::size_t copied = 0;
    for (auto it = chunks_.begin(); it != chunks_.end() && copied < out.size(); ++it) {
        const std::size_t n = std::min(out.size() - copied, it->unread());
        std::memcpy(out.data() + copied, it->bytes.get() + it->begin, n);
        copied += n;
    }
    return copied;
}

void RecvBuffer::drop(std::size_t n) {
    n = std::min(n, size_);
    size_ -= n;
    while (n > 0) {
        Chunk& first = chunks_.front();
        const std::size_t take = std::min(n, first.unread());
        first.begin += take;
        n -= take;
        if (first.unread() == 0) chunks_.pop_front();
    }
}

} // namespace quarvane::net::detail
