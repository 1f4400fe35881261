#pragma once

#include <string_view>

#include "tools/common/seeded_rng.h"

namespace gen_sounds {

// Started for every sound from the sound's name.
class Rng : public tools::SeededRng {
public:
    explicit Rng(std::string_view name) : SeededRng(0x50D5EED0A11CE5ULL, name) {}
};

} // namespace gen_sounds
