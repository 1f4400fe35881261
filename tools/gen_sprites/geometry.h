#pragma once

namespace gen_sprites {

// The world view's fixed tile projection at scale 1: a square tile turned by 30 degrees and squashed
// vertically by cos 45 degrees. A step of +1 in view x moves the screen by (kA, kB), a step of +1 in
// view y by (-kC, kD).
inline constexpr double kA = 162.29749663118372;
inline constexpr double kB = 66.25767554624531;
inline constexpr double kC = 93.70250336881628;
inline constexpr double kD = 114.76166043751084;
inline constexpr double kTileWidth = 256.0;
// Screen pixels of one tile side of height: the side (2 kC) seen at 45 degrees elevation.
inline constexpr double kZ = 2.0 * kC * 0.7071067811865476;
// Heights in the art are in metres; a tile side is ten metres.
inline constexpr double kMetre = 0.1;

} // namespace gen_sprites
