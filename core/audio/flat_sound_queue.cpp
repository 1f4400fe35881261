// The sound-name queue's half of the flat audio interface: the handles are the channel's ends.
#include "quarvane/flat/audio.h"

#include "core/base/channel.h"
#include "core/base/string_list.h"
#include "core/base/utf8.h"

#include <cstdlib>
#include <string>
#include <utility>

// A heap box for the channel's receiving end, handed across the C interface as an opaque pointer
// and released by sound_receiver_free.
struct SoundReceiver {
    quarvane::Receiver<std::string> receiver;
};

struct SoundSender {
    quarvane::Sender<std::string> sender;
};

extern "C" {

// Both ends are heap-allocated, and each must be released with its own free function.
SoundQueuePair sound_queue_new(void) {
    auto [tx, rx] = quarvane::make_channel<std::string>();
    return SoundQueuePair{new SoundReceiver{std::move(rx)}, new SoundSender{std::move(tx)}};
}

// Adds another sending end to the same channel; the original stays valid and is freed separately.
SoundSender* sound_sender_clone(const SoundSender* sender) {
    return new SoundSender{sender->sender.clone()};
}

void sound_receiver_free(SoundReceiver* receiver) {
    delete receiver;
}

void sound_sender_free(SoundSender* sender) {
    delete sender;
}

void sound_queue_send(const SoundSender* sender, const char* name) {
    // Sends a null name as an empty string and converts invalid UTF-8 lossily.
    sender->sender.must_send(quarvane::utf8_lossy(name != nullptr ? name : ""));
}

// When nothing is waiting, returns false and leaves *name untouched. Otherwise *name receives a
// new string, which is released with audio_c_string_free.
bool sound_queue_try_recv(SoundReceiver* receiver, char** name) {
    auto received = receiver->receiver.try_recv();
    if (!received) return false;
    *name = quarvane::new_c_string(*received);
    return true;
}

void audio_c_string_free(char* name) {
    std::free(name);
}

} // extern "C"
