#pragma once

#include "quarvane/flat/string_list.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SoundPlayer;

// The soundtrack: every song below audio/soundtrack, one after the other without end from a random
// start, as music. Each song's end starts the next one on the audio thread.
class SoundtrackState {
public:
    // Finds the songs, loads each into the engine's table under its path (file errors leave) and starts
    // the one after a randomly drawn index.
    explicit SoundtrackState(SoundPlayer* engine);
    SoundtrackState(const SoundtrackState&) = delete;
    SoundtrackState& operator=(const SoundtrackState&) = delete;
    // After the engine has closed its device and deleted the playing instances.
    ~SoundtrackState();

    // Advances to the next song and starts it. A song that cannot be played prints a line and passes to
    // the one after; when a whole round of songs fails the playlist stops. Nothing without songs. Once a
    // whole round of songs has started within one mix (songs too short to fill a buffer), the next one
    // waits for the next mix instead of spinning inside this one.
    void NextSong();
    // Start of every mix: starts the song that had to wait.
    void StartDeferred();
    // Any thread: the playing song ends after the next full buffer the mixer gives it. Several requests
    // before then skip one song.
    void RequestSkip();

    StringList* song_list = nullptr;
    SoundPlayer* engine;
    std::vector<std::string> songs;
    // Audio thread only once the device runs.
    int song_index = 0;
    std::atomic<bool> skip_requested{false};

private:
    // Audio thread: how many songs were started in the mix numbered `started_mix_`, and whether the next
    // song waits for the next mix.
    std::uint64_t started_mix_ = UINT64_MAX;
    std::size_t started_in_mix_ = 0;
    bool deferred_ = false;
};
