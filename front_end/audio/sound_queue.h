#pragma once

#include "quarvane/flat/audio.h"

#include <memory>
#include <string>

class SoundPlayer;
class SoundInstance;
class SoundProto;

// A holder of one sender of the sound-name queue, for whoever the engine hands it to; released with
// drop_sound_sender_box.
struct SoundSenderBox {
    SoundSender* sender;
};

// Drops the sender the holder holds, then the holder; null is ignored.
void drop_sound_sender_box(SoundSenderBox* box);

// The engine's end of the sound-name queue, and the ambient loop.
class SoundQueue {
public:
    // Creates the queue, reads the ambient loop below the engine's base path and starts it looping as
    // an effect. Throws the engine's file errors, or CantOpenVorbisStream when the loop cannot play.
    explicit SoundQueue(SoundPlayer* engine);
    SoundQueue(const SoundQueue&) = delete;
    SoundQueue& operator=(const SoundQueue&) = delete;
    // Drops the receiver, then the sender.
    ~SoundQueue();

    // Queues a copy of `name`; it starts at the audio thread's next callback.
    void Send(const std::string& name) const;
    // A new holder of a new sender on the queue.
    SoundSenderBox* CloneSender() const;
    // One non-blocking receive: false when nothing is queued, else true with the name in `name`.
    bool PollName(std::string* name);
    // Audio thread: starts every queued name's sound as an effect. A name with no prototype prints
    // "Proto '…' not available"; a sound that cannot be played prints a line; both are skipped.
    void PlayQueued();

    // The ambient prototype (not in the engine's table, so it cannot be asked for by name), and the
    // instance started with the engine. The mixer owns the instance and may drop it; this pointer is
    // only compared, never followed.
    std::unique_ptr<SoundProto> ambient_proto;
    const SoundInstance* ambient_instance = nullptr;

private:
    SoundReceiver* receiver_ = nullptr;
    SoundSender* sender_ = nullptr;
    SoundPlayer* engine_;
};
