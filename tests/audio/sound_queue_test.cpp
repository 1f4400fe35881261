// The flat sound-name queue and the soundtrack's list functions.
#include "quarvane/flat/audio.h"

#include "core/base/broken_invariant.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Takes names until sound_queue_try_recv reports that none is waiting, copying each one before
// freeing it with audio_c_string_free; an empty queue yields an empty vector.
std::vector<std::string> drain(SoundReceiver* receiver) {
    std::vector<std::string> names;
    char* name = nullptr;
    while (sound_queue_try_recv(receiver, &name)) {
        names.emplace_back(name);
        audio_c_string_free(name);
    }
    return names;
}

TEST(SoundQueue, NamesFromEverySenderArriveInOrderAsUtf8) {
    const SoundQueuePair queue = sound_queue_new();
    // The clone sends into the same queue as the original sender.
    SoundSender* clone = sound_sender_clone(queue.sender);
    EXPECT_TRUE(drain(queue.receiver).empty());

    sound_queue_send(queue.sender, "ui/ui_click.ogg");
    sound_queue_send(clone, "audio/ui/ui_click.ogg");
    sound_queue_send(queue.sender, "bad \xff name");
    sound_queue_send(clone, "");
    // The byte 0xff is not valid UTF-8 and arrives as the replacement character U+FFFD. The empty
    // name arrives as an empty string.
    EXPECT_EQ(drain(queue.receiver), (std::vector<std::string>{"ui/ui_click.ogg", "audio/ui/ui_click.ogg",
                                                               "bad \xEF\xBF\xBD name", ""}));

    // A clone keeps the channel open after the first sender is gone.
    sound_sender_free(queue.sender);
    sound_queue_send(clone, "after");
    EXPECT_EQ(drain(queue.receiver), std::vector<std::string>{"after"});
    sound_sender_free(clone);
    // Once every sender is freed, try_recv returns false instead of blocking.
    EXPECT_TRUE(drain(queue.receiver).empty());
    sound_receiver_free(queue.receiver);
}

TEST(SoundQueue, SendingWithoutReceiverIsABrokenInvariant) {
    const SoundQueuePair queue = sound_queue_new();
    sound_queue_send(queue.sender, "queued then dropped");
    sound_receiver_free(queue.receiver);
    // The name queued before the receiver was freed is dropped with it, and a later send throws.
    EXPECT_THROW(sound_queue_send(queue.sender, "ui/ui_click.ogg"), quarvane::BrokenInvariant);
    sound_sender_free(queue.sender);
    // The test passes null to all three free functions and expects no fault.
    sound_sender_free(nullptr);
    sound_receiver_free(nullptr);
    audio_c_string_free(nullptr);
}

} // namespace
