#pragma once

#include "tools/gen_sounds/dsp.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gen_sounds {

// One Ogg Vorbis stream of mono samples at kRate, variable bit rate at `quality` (0 to 1). The serial
// number is fixed by the caller, so the same samples always give the same bytes.
std::vector<std::uint8_t> encode_vorbis(const Samples& samples, float quality, int serial);

// Writes the bytes to "<path>.part" and renames it over the path, so an interrupted run leaves no
// half-written sound under the real name. Returns an error text, empty on success.
std::string write_whole(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace gen_sounds
