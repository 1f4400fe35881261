/*
 * Connects the core's name queue to the engine. The main thread and cloned senders push sound
 * names; each mix polls them, looks each name up among the stored prototypes and starts it.
 * Construction also loads and starts the looping ambient sound; if that throws, both queue handles
 * are released before the exception passes on.
 */
#include "audio/sound_queue.h"

#include "audio/audio_errors.h"
#include "audio/ogg_proto.h"
#include "audio/sound_player.h"

#include <cstdio>

namespace {

constexpr const char* kAmbientPath = "audio/ambient/wind-and-birds_-_hi-pass-300-hz_-_crossfade.ogg";

} // namespace

void drop_sound_sender_box(SoundSenderBox* box) {
    // A null box is ignored; otherwise its sender handle is freed before the box itself is
    // deleted.
    if (box == nullptr) return;
    sound_sender_free(box->sender);
    delete box;
}

SoundQueue::SoundQueue(SoundPlayer* engine) : engine_(engine) {
    const SoundQueuePair pair = sound_queue_new();
    receiver_ = pair.receiver;
    sender_ = pair.sender;
    try {
        ambient_proto = std::make_unique<OggProto>(engine->BasePath() + kAmbientPath);
        ambient_instance = engine->Play(ambient_proto.get(), false, true);
    } catch (...) {
        sound_receiver_free(receiver_);
        sound_sender_free(sender_);
        throw;
    }
}

SoundQueue::~SoundQueue() {
    sound_receiver_free(receiver_);
    sound_sender_free(sender_);
}

void SoundQueue::Send(const std::string& name) const {
    sound_queue_send(sender_, name.c_str());
}

SoundSenderBox* SoundQueue::CloneSender() const {
    return new SoundSenderBox{sound_sender_clone(sender_)};
}

bool SoundQueue::PollName(std::string* name) {
    char* received = nullptr;
    if (!sound_queue_try_recv(receiver_, &received)) return false;
    // The received string is copied out, then handed back to the core to free.
    name->assign(received);
    audio_c_string_free(received);
    return true;
}

void SoundQueue::PlayQueued() {
    std::string name;
    while (PollName(&name)) {
        SoundProto* proto = engine_->FindProto(name);
        if (proto == nullptr) {
            // A name with no stored prototype is logged and skipped, and polling goes on.
            std::printf("Proto '%s' not available\n", name.c_str());
            std::fflush(stdout);
            continue;
        }
        try {
            engine_->Play(proto, false, false);
        } catch (const CantOpenVorbisStream&) {
            // On the audio thread nothing may leave the callback: the sound is skipped.
            std::printf("Sound '%s' cannot be played; skipped\n", name.c_str());
            std::fflush(stdout);
        }
    }
}
