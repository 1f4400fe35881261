// The soundtrack's half of the flat audio interface.
#include "quarvane/flat/audio.h"

#include "core/audio/soundtrack/find_songs.h"
#include "core/base/broken_invariant.h"
#include "core/base/string_list.h"
#include "core/base/utf8.h"

#include <fmt/format.h>

#include <random>

namespace {

// One generator per thread, seeded once from random_device, so threads share no generator state.
std::mt19937_64& thread_rng() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

} // namespace

extern "C" {

StringList* soundtrack_new(const char* directory) {
    // Scans a null directory as the empty path. The caller owns the returned list.
    return new StringList{quarvane::find_songs(quarvane::utf8_lossy(directory != nullptr ? directory : ""))};
}

char* soundtrack_song_path(const StringList* songs, size_t index) {
    const size_t count = string_list_count(songs);
    // The index must be below the song count; otherwise broken_invariant reports the index and the
    // count.
    if (index >= count) {
        quarvane::broken_invariant(
            fmt::format("soundtrack song index {} is out of range for {} songs", index, count));
    }
    return quarvane::new_c_string(songs->strings[index]);
}

size_t soundtrack_random_index(const StringList* songs) {
    const size_t count = string_list_count(songs);
    if (count == 0) quarvane::broken_invariant("a random song was asked of an empty soundtrack");
    // Picks uniformly over 0..count - 1 inclusive, so 3 songs give 0, 1 or 2.
    return std::uniform_int_distribution<size_t>(0, count - 1)(thread_rng());
}

} // extern "C"
