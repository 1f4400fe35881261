#pragma once

#include "tools/gen_sounds/dsp.h"

#include <functional>
#include <string>
#include <vector>

namespace gen_sounds {

// One file to make: its path below audio/, how to synthesize it and how finely to encode it.
struct SoundJob {
    std::string path;
    float quality = 0.4f;
    std::function<Samples()> synthesize;
};

// Every sound of the game, interface sounds first.
std::vector<SoundJob> catalogue();

// The Ogg stream serial number of a file: fixed by its path, so runs give the same bytes.
int stream_serial(const std::string& path);

} // namespace gen_sounds
