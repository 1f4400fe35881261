#include "audio/soundtrack_state.h"

#include "audio/audio_errors.h"
#include "audio/sound_player.h"

#include "quarvane/flat/audio.h"

#include <cstdio>
#include <memory>

SoundtrackState::SoundtrackState(SoundPlayer* engine_) : engine(engine_) {
    // Held by a guard until the songs are loaded: a file error leaves the constructor, and the list
    // must not leak then.
    std::unique_ptr<StringList, decltype(&string_list_free)> list(
        soundtrack_new((engine->BasePath() + "audio/soundtrack").c_str()), &string_list_free);
    const size_t count = string_list_count(list.get());
    for (size_t i = 0; i < count; ++i) {
        char* c_path = soundtrack_song_path(list.get(), i);
        std::string path(c_path);
        proto_query_free_c_string(c_path);
        engine->LoadProto(path, path);
        songs.push_back(std::move(path));
    }
    song_list = list.release();
    if (!songs.empty()) {
        // NextSong advances before it plays: the first song is the one after the drawn index, which is
        // just as random.
        song_index = static_cast<int>(soundtrack_random_index(song_list));
        NextSong();
    }
}

SoundtrackState::~SoundtrackState() {
    string_list_free(song_list);
}

void SoundtrackState::NextSong() {
    const std::size_t count = songs.size();
    if (count == 0) return;
    if (started_mix_ != engine->MixCount()) {
        started_mix_ = engine->MixCount();
        started_in_mix_ = 0;
    }
    if (started_in_mix_ >= count) {
        deferred_ = true;
        return;
    }
    // Each song is tried once at most: a round of songs that all fail stops the playlist rather than
    // spinning inside one audio callback.
    for (std::size_t attempt = 0; attempt < count; ++attempt) {
        ++started_in_mix_;
        song_index = static_cast<int>((static_cast<std::size_t>(song_index) + 1) % count);
        const std::string& path = songs[static_cast<std::size_t>(song_index)];
        std::printf("Playing '%s' (index %d, of %zu songs)\n", path.c_str(), song_index, count);
        std::fflush(stdout);
        if (SoundProto* proto = engine->FindProto(path)) {
            try {
                engine->Play(
                    proto, true, false, [this] { NextSong(); },
                    [this] { return skip_requested.exchange(false); });
                return;
            } catch (const CantOpenVorbisStream&) {
            }
        }
        std::printf("Song '%s' cannot be played; passing to the next\n", path.c_str());
        std::fflush(stdout);
    }
    std::printf("No song of the soundtrack can be played; the soundtrack stops\n");
    std::fflush(stdout);
}

void SoundtrackState::StartDeferred() {
    if (!deferred_) return;
    deferred_ = false;
    NextSong();
}

void SoundtrackState::RequestSkip() {
    skip_requested.store(true);
}
