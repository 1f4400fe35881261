// gen_sounds: synthesizes every sound of the game and encodes it as Ogg Vorbis.
//
//   gen_sounds <installation directory> [--only <prefix>]
//
// Writes <installation>/audio/<path> for every sound of the catalogue, or only for those whose path
// starts with the prefix. The output depends on nothing but this program: each sound comes from its
// own fixed-seed stream and has a fixed stream serial number, so two runs give the same bytes.
// With GEN_SOUNDS_VERBOSE set in the environment it prints the two times of every file as well.
#include "tools/gen_sounds/catalogue.h"
#include "tools/gen_sounds/vorbis_file.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace gen_sounds;

namespace {

// Processor time of this thread: the comparison of synthesis and encoding holds on a busy machine.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int run(const fs::path& out, const std::string& only) {
    double synthesis = 0, encoding = 0, sound_seconds = 0;
    int files = 0;
    for (const SoundJob& job : catalogue()) {
        if (!job.path.starts_with(only)) continue;
        double start = cpu_seconds();
        const Samples samples = job.synthesize();
        const double synthesized = cpu_seconds();
        const auto bytes = encode_vorbis(samples, job.quality, stream_serial(job.path));
        synthesis += synthesized - start;
        encoding += cpu_seconds() - synthesized;
        if (std::getenv("GEN_SOUNDS_VERBOSE") != nullptr)
            std::printf("%s: synthesis %.3f s, encoding %.3f s\n", job.path.c_str(), synthesized - start,
                        cpu_seconds() - synthesized);
        const std::string error = write_whole(out / "audio" / job.path, bytes);
        if (!error.empty()) {
            std::fprintf(stderr, "gen_sounds: %s\n", error.c_str());
            return 1;
        }
        sound_seconds += static_cast<double>(samples.size()) / kRate;
        ++files;
    }
    if (files == 0) {
        std::fprintf(stderr, "gen_sounds: no sound's path starts with '%s'\n", only.c_str());
        return 1;
    }
    std::printf("gen_sounds: %d files, %.1f s of sound; synthesis %.2f s, libvorbisenc encoding %.2f s "
                "(processor time)\n",
                files, sound_seconds, synthesis, encoding);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--only")) {
        std::fprintf(stderr, "usage: gen_sounds <installation directory> [--only <path prefix>]\n");
        return 2;
    }
    try {
        return run(argv[1], argc == 4 ? argv[3] : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_sounds: %s\n", e.what());
        return 1;
    }
}
