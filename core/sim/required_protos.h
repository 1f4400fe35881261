#pragma once

// The prototypes the simulation looks up by name; a prototype set without them is a broken invariant.

namespace quarvane::sim {

// Takes a demolished building's place: its transit lot is the free tile.
inline constexpr const char* kNothingProto = "nothing.bldg.json";
// The lot of one tile of subway track.
inline constexpr const char* kSubwayProto = "subway/subway-rail.x.bldg.json";

} // namespace quarvane::sim
