#pragma once

// The longest frame each reader of a game connection accepts. The framing itself has none; each
// reader refuses lengths above its own.

#include <cstdint>

namespace quarvane::multiplayer {

inline constexpr std::uint64_t kHelloFrameLimit = 64 * 1024;          // server reading a hello
inline constexpr std::uint64_t kPlayerFrameLimit = 1024 * 1024;       // server reading a player
inline constexpr std::uint64_t kServerFrameLimit = 256 * 1024 * 1024; // player reading the server

} // namespace quarvane::multiplayer
