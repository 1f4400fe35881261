#ifndef QUARVANE_FLAT_AUDIO_H
#define QUARVANE_FLAT_AUDIO_H

#include <stdbool.h>
#include <stddef.h>

#include "quarvane/flat/string_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The look-ahead peak limiter the mix passes through, one sample at a time. */
typedef struct AgcHandle AgcHandle;

/* A new limiter whose window holds 4096 zeros. Freed with agc_free. */
AgcHandle* agc_new(void);

/* Frees the limiter; a null handle is ignored. */
void agc_free(AgcHandle* agc);

/* Pushes one sample and returns the one pushed 4096 calls earlier (0 for the first 4096 calls). A sample
   whose magnitude exceeds 1 halfway through the delay is scaled to 1, its neighbours along a ramp, so
   every finite output lies within [-1, 1] to within one unit in the last place. */
float agc_process_sample(AgcHandle* agc, float sample);

/* The queue of sound names: an unbounded channel of UTF-8 names with any number of senders and one
   receiver. The main thread and the game's core object send; the audio thread receives. Each handle is
   a separate object, freed on its own. */
typedef struct SoundReceiver SoundReceiver;
typedef struct SoundSender SoundSender;

typedef struct SoundQueuePair {
    SoundReceiver* receiver;
    SoundSender* sender;
} SoundQueuePair;

/* A new channel with its receiver and its first sender. */
SoundQueuePair sound_queue_new(void);

/* Another sender on the sender's channel; freed with sound_sender_free. */
SoundSender* sound_sender_clone(const SoundSender* sender);

/* Drop the receiver (queued names are discarded) or one sender; null is ignored. */
void sound_receiver_free(SoundReceiver* receiver);
void sound_sender_free(SoundSender* sender);

/* Queues `name` (invalid UTF-8 becomes U+FFFD). Sending after the receiver is gone is a broken
   invariant and stops the program. Never blocks. */
void sound_queue_send(const SoundSender* sender, const char* name);

/* Never blocks. False when nothing is queued (also when every sender is gone); otherwise true with
 *name set to a new NUL-terminated copy of the oldest name, freed with audio_c_string_free. */
bool sound_queue_try_recv(SoundReceiver* receiver, char** name);

/* Frees a name from sound_queue_try_recv; null is ignored. */
void audio_c_string_free(char* name);

/* The soundtrack: every file whose name ends in ".ogg" below `directory` (UTF-8; invalid bytes become
   U+FFFD), found by a recursive scan that does not follow symbolic links. Prints "Songs: " and the
   list. Never null; freed with string_list_free, counted with string_list_count. */
StringList* soundtrack_new(const char* directory);

/* A new copy of the path at `index`, freed with proto_query_free_c_string. An index at or past the
   count is a broken invariant. */
char* soundtrack_song_path(const StringList* songs, size_t index);

/* An index drawn uniformly below the count by this thread's generator. An empty list is a broken
   invariant. */
size_t soundtrack_random_index(const StringList* songs);

#ifdef __cplusplus
}
#endif

#endif
