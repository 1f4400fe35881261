/*
 * Renders a list of notes into a mono buffer. Each note is added by one of four voice functions
 * into a dry mix and, scaled by that voice's room share, into a send buffer. Once every note is
 * placed, the send goes through the reverb, the result is mixed back into the dry buffer, and that
 * buffer is faded and normalised. The voices share one pattern: a per-sample loop bounded by
 * Buffers::fit, an attack ramp, exponential decays advanced by per-sample factors, and a squared
 * release. Their oscillator phases are 32-bit wavetable phases that wrap on overflow.
 */
#include "tools/gen_sounds/music.h"

#include "tools/gen_sounds/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace gen_sounds {

namespace {

constexpr double kInvTwoPi = 1.0 / (2.0 * std::numbers::pi);

// exp(-1 / (tau * rate)): multiplying by it every sample decays by e every tau seconds.
double decay_step(double tau) {
    // For tau = 0.5 s the factor is exp(-1/24000), about 0.9999583.
    return std::exp(-1.0 / (tau * kRate));
}

struct Buffers {
    float* dry;
    float* send; // what goes to the room
    std::size_t size;
    // Set for each note from that voice's entry in room_send.
    float room; // the share of this voice that goes to the room
    // How many of `frames` samples from `first` fit in the buffers.
    std::size_t fit(std::size_t first, std::size_t frames) const {
        // A note that starts at or past the end adds nothing, and one that crosses the end is cut
        // there, so the voices never write past size.
        return first >= size ? 0 : std::min(frames, size - first);
    }
    void add(std::size_t i, double v) {
        const auto x = static_cast<float>(v);
        dry[i] += x;
        // The send copy is scaled by room alone, so a voice's share of reverb is set apart from
        // its dry level.
        send[i] += x * room;
    }
};

// Release shape: 1 at the key's release, falling smoothly to 0.
double release_gain(std::size_t j, std::size_t length) {
    // The gain is (1 - j/length)^2, so halfway through the release it is 0.25; the callers keep j
    // below length, so it never reaches 0.
    const double r = 1.0 - static_cast<double>(j) / static_cast<double>(length);
    return r * r;
}

// A modulation of `periods` (well under half a period either way) as a phase offset.
std::uint32_t offset(double periods) {
    // Passing through a signed 32-bit value turns a negative modulation into a backward offset
    // modulo 2^32: -0.25 of a period becomes 0xC0000000.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(periods * 4294967296.0));
}

void pad(const Note& n, std::size_t first, Buffers& out) {
    // Built on the first pad note and shared by every later one.
    static const Wavetable warm({1.0, 0.45, 0.22, 0.12, 0.06, 0.03});
    const double f = midi_hz(n.pitch), level = 0.035 * n.velocity;
    const std::size_t held = frames_of(n.length), release = frames_of(1.6), attack = frames_of(0.8);
    // Two oscillators a few cents apart beat slowly against each other.
    std::uint32_t p1 = 0, p2 = Wavetable::phase(0.37);
    // Detuning each way by 0.29% (about 5 cents) makes the pair beat at 0.58% of the pitch, about
    // 1.5 Hz for middle C.
    const std::uint32_t step1 = Wavetable::step(f * 1.0029), step2 = Wavetable::step(f * 0.9971);
    for (std::size_t i = 0, count = out.fit(first, held + release); i < count; ++i) {
        double env = 1.0;
        if (i < attack) {
            const double u = static_cast<double>(i) / static_cast<double>(attack);
            // The 0.8 s attack follows the smoothstep 3u^2 - 2u^3, which has zero slope at both
            // ends; a note shorter than the attack starts its release from wherever the ramp has
            // reached.
            env = u * u * (3.0 - 2.0 * u);
        }
        if (i >= held) env *= release_gain(i - held, release);
        p1 += step1;
        p2 += step2;
        out.add(first + i, level * env * (warm.at(p1) + warm.at(p2)));
    }
}

void bass(const Note& n, std::size_t first, Buffers& out) {
    static const Wavetable round({1.0, 0.3, 0.08});
    const double level = 0.17 * n.velocity;
    const std::size_t held = frames_of(n.length), release = frames_of(0.5), attack = frames_of(0.02);
    const double k = decay_step(0.8);
    double fall = 1.0;
    std::uint32_t phase = 0;
    const std::uint32_t step = Wavetable::step(midi_hz(n.pitch));
    for (std::size_t i = 0, count = out.fit(first, held + release); i < count; ++i) {
        // The level falls from 1 toward a floor of 0.65 with a 0.8 s time constant, so a held bass
        // note keeps sounding.
        double env = 0.65 + 0.35 * fall;
        fall *= k;
        // The 20 ms linear attack (960 samples) keeps the onset from clicking.
        if (i < attack) env *= static_cast<double>(i) / static_cast<double>(attack);
        if (i >= held) env *= release_gain(i - held, release);
        phase += step;
        out.add(first + i, level * env * round.at(phase));
    }
}

// Two-operator FM: a soft electric piano whose brightness fades as the note rings.
void keys(const Note& n, std::size_t first, Buffers& out) {
    const Wavetable& sine = sine_table();
    const double f = midi_hz(n.pitch), level = 0.2 * n.velocity;
    // The held time is capped at 6 s, so a longer note starts its 0.3 s release after 6 s.
    const std::size_t held = std::min(frames_of(n.length), frames_of(6.0)), release = frames_of(0.3),
                      attack = frames_of(0.004);
    const double k_body = decay_step(1.8), k_bite = decay_step(0.35), k_index = decay_step(0.5),
                 k_tine = decay_step(0.08);
    double body = 1.0, bite = 1.0, index = 1.0, tine = 1.0;
    std::uint32_t phase = 0, tine_phase = 0;
    const std::uint32_t step = Wavetable::step(f), tine_step = Wavetable::step(7.0 * f);
    for (std::size_t i = 0, count = out.fit(first, held + release); i < count; ++i) {
        // The bite adds up to 0.7 of extra level that fades with a 0.35 s time constant, on top of
        // the 1.8 s body decay.
        double env = body * (0.3 + 0.7 * bite);
        if (i < attack) env *= static_cast<double>(i) / static_cast<double>(attack);
        if (i >= held) env *= release_gain(i - held, release);
        phase += step;
        tine_phase += tine_step;
        // The index falls from 1.15 toward 0.15 with a 0.5 s time constant; dividing by 2π turns
        // radians of phase deviation into the fraction of a period that offset expects.
        const double depth = (1.0 * index + 0.15) * kInvTwoPi;
        // The modulator is the carrier's own sine at the same phase, so the spectrum stays
        // harmonic; a partial at seven times the pitch adds a bright tick that fades in 80 ms.
        const double v = sine.at(phase + offset(depth * sine.at(phase))) + 0.12 * tine * sine.at(tine_phase);
        body *= k_body;
        bite *= k_bite;
        index *= k_index;
        tine *= k_tine;
        out.add(first + i, level * env * v);
    }
}

// A small bell: inharmonic FM, quickly fading.
void bell(const Note& n, std::size_t first, Buffers& out) {
    const Wavetable& sine = sine_table();
    const double f = midi_hz(n.pitch), level = 0.05 * n.velocity;
    // A bell ignores the note's length: it always lasts 1.5 s, and its last 0.3 s is the release.
    const std::size_t length = frames_of(1.5), attack = frames_of(0.002), release = frames_of(0.3);
    const double k_body = decay_step(0.5), k_index = decay_step(0.2);
    double body = 1.0, index = 1.0;
    std::uint32_t phase = 0, modulator = 0;
    // A modulator at 3.5 times the pitch gives partials that are not whole multiples of it.
    const std::uint32_t step = Wavetable::step(f), modulator_step = Wavetable::step(3.5 * f);
    for (std::size_t i = 0, count = out.fit(first, length); i < count; ++i) {
        double env = body;
        if (i < attack) env *= static_cast<double>(i) / static_cast<double>(attack);
        // The condition holds for the last 0.3 s, where release_gain runs from 1 down toward 0 at
        // the final sample.
        if (i + release >= length) env *= release_gain(i + release - length, release);
        phase += step;
        modulator += modulator_step;
        const double depth = (1.6 * index + 0.2) * kInvTwoPi;
        const double v = sine.at(phase + offset(depth * sine.at(modulator)));
        body *= k_body;
        index *= k_index;
        out.add(first + i, level * env * v);
    }
}

} // namespace

Samples perform(const std::vector<Note>& notes, double seconds) {
    const double tail = 6.0;
    // The buffer runs 6 s past the last bar, so releases and the reverb tail have room; anything
    // longer is trimmed by fit.
    const std::size_t length = frames_of(seconds + tail);
    Samples dry(length, 0.0f), send(length, 0.0f);
    // How much of each voice, in the order of Voice, goes to the room.
    const float room_send[4] = {0.6f, 0.1f, 0.5f, 0.7f};
    for (const Note& n : notes) {
        // A negative start time is clamped to the first sample.
        const std::size_t first = frames_of(std::max(0.0, n.start));
        // The Voice value indexes room_send directly, so the array's order must follow the enum's.
        Buffers out{dry.data(), send.data(), length, room_send[static_cast<std::size_t>(n.voice)]};
        switch (n.voice) {
        case Voice::Pad:
            pad(n, first, out);
            break;
        case Voice::Bass:
            bass(n, first, out);
            break;
        case Voice::Keys:
            keys(n, first, out);
            break;
        case Voice::Bell:
            bell(n, first, out);
            break;
        }
    }
    // The reverb runs once over the whole summed send rather than once per note.
    const Samples wet = Reverb(0.86, 0.35).apply(send, 0.0);
    for (std::size_t i = 0; i < length; ++i)
        dry[i] += 0.9f * wet[i];
    // The 4 s fade-out lies within the 6 s tail, and normalising last sets the piece's peak to 0.6
    // however many notes were summed.
    fade_edges(dry, 0.05, 4.0);
    normalize(dry, 0.6f);
    return dry;
}

} // namespace gen_sounds
