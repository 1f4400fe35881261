/*
 * Lists every sound file the generator makes, each with its output path, encoding quality and a
 * function that synthesizes it, and gives each path a fixed Ogg stream serial number. No audio is
 * made until a job's function is called.
 */
#include "tools/gen_sounds/catalogue.h"

#include "tools/gen_sounds/ambient.h"
#include "tools/gen_sounds/effects.h"
#include "tools/gen_sounds/music.h"

#include <cstdint>

namespace gen_sounds {

std::vector<SoundJob> catalogue() {
    std::vector<SoundJob> jobs;
    jobs.push_back({"ui/ui_click.ogg", 0.5f, ui_click});
    jobs.push_back({"ui/bldg_placement.ogg", 0.5f, placement_thud});
    for (int n = 1; n <= 8; ++n)
        jobs.push_back({"ui/zoning/" + std::to_string(n) + ".ogg", 0.5f, [n] { return zoning_brush(n); }});
    jobs.push_back({"ambient/wind-and-birds_-_hi-pass-300-hz_-_crossfade.ogg", 0.3f, ambient_loop});
    for (const PieceStyle& style : soundtrack_styles()) {
        // The style is captured by reference, which stays valid because soundtrack_styles returns
        // a static vector that outlives the jobs.
        jobs.push_back({"soundtrack/" + style.name + ".ogg", 0.4f, [&style] {
                            double seconds = 0;
                            const std::vector<Note> notes = compose(style, &seconds);
                            return perform(notes, seconds);
                        }});
    }
    return jobs;
}

int stream_serial(const std::string& path) {
    // 32-bit FNV-1a over the path's bytes, masked to 31 bits so the result is a nonnegative int.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : path)
        h = (h ^ c) * 16777619u;
    return static_cast<int>(h & 0x7fffffffu);
}

} // namespace gen_sounds
