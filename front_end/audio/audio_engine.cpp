#include "audio/audio_engine.h"

#include "audio/agc_box.h"
#include "audio/audio_errors.h"
#include "audio/ogg_proto.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

std::string sdl_base_path() {
    char* path = SDL_GetBasePath();
    if (path == nullptr) return {};
    std::string out(path);
    SDL_free(path);
    return out;
}

// The interface sounds, loaded in this order under these names from "audio/" + the name.
constexpr const char* kUiSounds[] = {
    "ui/ui_click.ogg", "ui/bldg_placement.ogg", "ui/zoning/1.ogg", "ui/zoning/2.ogg", "ui/zoning/3.ogg",
    "ui/zoning/4.ogg", "ui/zoning/5.ogg",       "ui/zoning/6.ogg", "ui/zoning/7.ogg", "ui/zoning/8.ogg",
};

// Room for this many playing instances is kept, so that starting sounds in a callback rarely allocates.
constexpr std::size_t kPlayingCapacity = 64;

} // namespace

void AudioEngine::AgcDeleter::operator()(AgcHandle* agc) const {
    free_agc_box(agc);
}

AudioEngine::AudioEngine() : AudioEngine(sdl_base_path()) {}

AudioEngine::AudioEngine(std::string base_path)
    : base_path_(std::move(base_path)), sound_queue(this), soundtrack(this), limiter(new_agc_box()) {
    for (const char* name : kUiSounds) {
        LoadProto(name, base_path_ + "audio/" + name);
    }
    playing.reserve(kPlayingCapacity);
    mix_buffer.reserve(AudioDevice::kFrames);
    // Last: from here on the audio thread owns the mix.
    try {
        device = std::make_unique<AudioDevice>(this);
    } catch (const NoDevice&) {
        // A machine without sound (a remote desktop, a headless box) keeps every other part of the game.
        // Said once per run: every menu command builds a new engine.
        static bool reported = false;
        if (!reported) {
            std::fprintf(stderr,
                         "No audio output device could be opened ('%s'): the game plays without sound\n",
                         SDL_GetError());
            std::fflush(stderr);
            reported = true;
        }
    }
}

AudioEngine::~AudioEngine() {
    device.reset();
    playing.clear();
    protos.clear();
    sound_queue.ambient_proto.reset();
    limiter.reset();
    // The soundtrack, then the sound queue, go with the members.
}

SoundInstance* AudioEngine::Play(SoundProto* proto, bool is_music, bool looping,
                                 std::function<void()> on_finished, std::function<bool()> should_stop) {
    std::unique_ptr<SoundInstance> instance = proto->CreateInstance();
    instance->looping = looping;
    instance->on_finished = std::move(on_finished);
    instance->should_stop = std::move(should_stop);
    instance->is_music = is_music;
    SoundInstance* raw = instance.get();
    playing.push_back(std::move(instance));
    return raw;
}

void AudioEngine::PlaySound(const std::string& name) {
    sound_queue.Send(name);
    DrainWhenSilent();
}

void AudioEngine::DrainWhenSilent() {
    if (device) return;
    std::string name;
    while (sound_queue.PollName(&name)) {
    }
}

void AudioEngine::SkipSong() {
    soundtrack.RequestSkip();
}

SoundSenderBox* AudioEngine::CloneSoundSender() {
    return sound_queue.CloneSender();
}

SoundProto* AudioEngine::FindProto(const std::string& name) const {
    const auto it = protos.find(name);
    return it != protos.end() ? it->second.get() : nullptr;
}

void AudioEngine::LoadProto(const std::string& key, const std::string& path) {
    protos[key] = std::make_unique<OggProto>(path);
}

void AudioEngine::Mix(int frames) {
    ++mix_count;
    sound_queue.PlayQueued();
    soundtrack.StartDeferred();
    mix_buffer.assign(static_cast<std::size_t>(frames), 0.0f);
    const int frequency = mix_frequency;
    // By index, never by reference or iterator: a finished instance's on_finished may append to
    // `playing`, and what it appends is mixed later in this same call.
    std::size_t i = 0;
    while (i < playing.size()) {
        if (MixOne(i, frames, frequency)) ++i;
    }
    ApplyAgc();
}

bool AudioEngine::MixOne(std::size_t index, int frames, int frequency) {
    bool rewound = false;
    for (;;) {
        SoundInstance* instance = playing[index].get();
        const double gain = master_gain.load(std::memory_order_relaxed) *
                            (instance->is_music ? music_gain : sfx_gain).load(std::memory_order_relaxed);
        int produced = frames;
        instance->Mix(&produced, &mix_buffer, frequency, static_cast<float>(gain));
        // should_stop is asked only after a full buffer.
        const bool finished = produced < frames || (instance->should_stop && instance->should_stop());
        if (!finished) return true;
        if (instance->looping) {
            // One restart per callback, mixed again over the whole buffer; the frames before the end
            // and the first ones after the restart add up.
            if (!rewound) {
                instance->Rewind();
                rewound = true;
                continue;
            }
            // It ended again in this callback: a loop shorter than one buffer starts over at the next
            // callback; one that gives nothing even after a restart is empty and stops looping.
            if (produced > 0) {
                instance->Rewind();
                return true;
            }
            instance->looping = false;
        }
        std::unique_ptr<SoundInstance> done = std::move(playing[index]);
        if (index + 1 != playing.size()) playing[index] = std::move(playing.back());
        playing.pop_back();
        // Out of `playing` already, and alive until its callback has run.
        if (done->on_finished) done->on_finished();
        return false;
    }
}

void AudioEngine::AudioCallback(void* user_data, Uint8* stream, int len) {
    auto* engine = static_cast<AudioEngine*>(user_data);
    const int frames = len / static_cast<int>(sizeof(float));
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
    try {
        engine->Mix(frames);
        std::memcpy(stream, engine->mix_buffer.data(), bytes);
    } catch (...) {
        // Nothing may unwind into SDL's thread: this buffer is silent instead.
        std::memset(stream, 0, bytes);
        std::fputs("The audio mix failed; a buffer of silence was played instead\n", stderr);
    }
    std::memset(stream + bytes, 0, static_cast<std::size_t>(len) - bytes);
}

void AudioEngine::ApplyAgc() {
    AgcHandle* agc = limiter.get();
    for (float& sample : mix_buffer) {
        sample = agc_process_sample(agc, sample);
    }
}
