/*
 * Turns the audio engine's five failure types into one user-facing sentence each, by rethrowing
 * the captured exception and catching each type in turn.
 */
#include "audio/audio_failure.h"

#include "audio/audio_errors.h"

std::optional<std::string> AudioFailureText(std::exception_ptr failure) {
    // An empty pointer means nothing failed, so there is nothing to print.
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const NoDevice&) {
        return "Could not start the sound: no audio output device could be opened.";
    } catch (const CantOpenFile&) {
        return "Could not start the sound: a sound file below audio/ is missing or cannot be opened.";
    } catch (const CantSeekFile&) {
        return "Could not start the sound: the size of a sound file below audio/ cannot be found.";
    } catch (const FileReadError&) {
        return "Could not start the sound: a sound file below audio/ could not be read whole.";
    } catch (const CantOpenVorbisStream&) {
        return "Could not start the sound: a sound file below audio/ is not an Ogg Vorbis stream.";
    } catch (...) {
        return std::nullopt;
    }
}
