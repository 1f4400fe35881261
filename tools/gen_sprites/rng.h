#pragma once

#include <string_view>

#include "tools/common/seeded_rng.h"

namespace gen_sprites {

// Restarted for every sprite from the sprite's name.
class Rng : public tools::SeededRng {
public:
    explicit Rng(std::string_view name) : SeededRng(0x51A7E5C0FFEE1234ULL, name) {}
};

} // namespace gen_sprites
