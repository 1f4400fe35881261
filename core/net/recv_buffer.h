#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

namespace quarvane::net::detail {

// The bytes a stream has received and its reader has not yet taken, in order. They are kept in
// chunks that stay where they are: new bytes fill the last chunk or start another, so a stream that
// takes in megabytes before its reader catches up costs one copy per byte and no reallocation, and
// each chunk goes back to the heap as soon as it has been read. Chunks start small (a control stream
// holds a few bytes) and grow with what the stream holds, up to kMaxChunk.
class RecvBuffer {
public:
    static constexpr std::size_t kMinChunk = 1024;
    static constexpr std::size_t kMaxChunk = 64 * 1024;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Chunks held, for tests.
    std::size_t chunk_count() const { return chunks_.size(); }

    void append(std::span<const std::uint8_t> bytes);
    // The first min(n, size()) unread bytes as one run, gathered into one chunk first when they lie
    // in several. For parsers of headers and control frames, which need a few kilobytes at most.
    std::span<const std::uint8_t> front(std::size_t n);
    // Copies the first unread bytes into `out`, as many as fit, without taking them; returns how many.
    std::size_t copy_to(std::span<std::uint8_t> out) const;
    // Takes the first min(n, size()) bytes.
    void drop(std::size_t n);

private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t begin = 0; // the first unread byte
        std::size_t end = 0;   // one past the last byte written

        std::size_t unread() const { return end - begin; }
    };
    static Chunk make_chunk(std::size_t capacity);

    // Every chunk holds at least one unread byte.
    std::deque<Chunk> chunks_;
    std::size_t size_ = 0;
};

} // namespace quarvane::net::detail
