#include "tools/gen_sounds/music.h"

#include "tools/gen_sounds/rng.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace gen_sounds {

namespace {

// Pitch classes relative to the tonic.
int pitch_class(int note, int tonic) {
    return ((note - tonic) % 12 + 12) % 12;
}
bool in_set(int note, int tonic, const std::vector<int>& set) {
    const int pc = pitch_class(note, tonic);
    return std::any_of(set.begin(), set.end(), [&](int s) { return (s % 12 + 12) % 12 == pc; });
}
// The note of the set nearest to `target` (ties go down).
int nearest_in(int target, int tonic, const std::vector<int>& set) {
    for (int d = 0; d < 12; ++d) {
        if (in_set(target - d, tonic, set)) return target - d;
        if (in_set(target + d, tonic, set)) return target + d;
    }
    return target;
}
// The note of pitch class `offset` (above the tonic) in [low, low + 12).
int place(int offset, int tonic, int low) {
    const int pc = ((tonic + offset) % 12 + 12) % 12;
    return low + ((pc - low % 12) % 12 + 12) % 12;
}

// A melody note inside an eight-bar phrase, in eighths from the phrase's start.
struct PhraseNote {
    int onset = 0, length = 0, pitch = 0;
    float velocity = 1;
};
using Phrase = std::vector<PhraseNote>;

// Bar rhythms in eighths; a negative entry is a rest. Long values dominate: the pieces are calm.
const std::vector<std::vector<int>> kRhythms = {
    {4, 4}, {2, 2, 4}, {3, 1, 4}, {6, 2}, {4, 2, 2}, {2, 6}, {-2, 2, 4}, {3, 3, 2}, {8}, {-4, 4}, {4, -4},
};

class Composer {
public:
    explicit Composer(const PieceStyle& style) : style_(style), rng_(style.name) {}

    std::vector<Note> score(double* seconds);

private:
    const std::vector<int>& chord_at(int bar_in_section) const {
        return style_.progression[static_cast<std::size_t>(bar_in_section) % style_.progression.size()];
    }
    void melody_bar(Phrase& phrase, int bar, int& previous);
    Phrase make_phrase();
    void add_bar(int bar, const std::vector<int>& chord, bool bass, bool arpeggio, double length_bars = 1);

    const PieceStyle& style_;
    Rng rng_;
    std::vector<Note> notes_;
    std::map<int, std::size_t> held_pads_; // pitch -> index in notes_, for pads that carry over
    double bar_seconds() const { return 240.0 / style_.bpm; }
    double eighth() const { return bar_seconds() / 8.0; }
};

void Composer::melody_bar(Phrase& phrase, int bar, int& previous) {
    const std::vector<int>& chord = chord_at(bar);
    const auto& rhythm = kRhythms[static_cast<std::size_t>(rng_.below(static_cast<int>(kRhythms.size())))];
    int onset = 0;
    for (int value : rhythm) {
        const int length = std::abs(value);
        if (value > 0) {
            static const int steps[] = {-2, -1, -1, 0, 1, 1, 2, 3, -3, 1, -1};
            int target = previous + 2 * steps[rng_.below(11)];
            if (target > style_.melody_high) target -= 5;
            if (target < style_.melody_low) target += 5;
            // Strong beats sit on the chord, the rest on the scale.
            const bool strong = onset % 4 == 0;
            int pitch = nearest_in(target, style_.tonic, strong ? chord : style_.scale);
            pitch = std::clamp(pitch, style_.melody_low, style_.melody_high);
            pitch = nearest_in(pitch, style_.tonic, strong ? chord : style_.scale);
            const float velocity = static_cast<float>(rng_.uniform(0.68, 0.86) + (onset == 0 ? 0.1 : 0.0));
            phrase.push_back({bar * 8 + onset, length, pitch, velocity});
            previous = pitch;
        }
        onset += length;
    }
}

Phrase Composer::make_phrase() {
    Phrase phrase;
    int previous = (style_.melody_low + style_.melody_high) / 2;
    for (int bar = 0; bar < 4; ++bar)
        melody_bar(phrase, bar, previous);
    // The second half opens with the first two bars again, moved onto their new chords.
    const std::size_t opening = phrase.size();
    for (std::size_t i = 0; i < opening && phrase[i].onset < 16; ++i) {
        PhraseNote n = phrase[i];
        n.onset += 32;
        const bool strong = n.onset % 4 == 0;
        n.pitch = nearest_in(n.pitch, style_.tonic, strong ? chord_at(n.onset / 8) : style_.scale);
        phrase.push_back(n);
        previous = n.pitch;
    }
    melody_bar(phrase, 6, previous);
    // The phrase comes to rest on a long chord tone.
    const int last = nearest_in(previous, style_.tonic, chord_at(7));
    phrase.push_back({7 * 8, 7, std::clamp(last, style_.melody_low, style_.melody_high), 0.75f});
    return phrase;
}

void Composer::add_bar(int bar, const std::vector<int>& chord, bool bass, bool arpeggio, double length_bars) {
    const double start = bar * bar_seconds(), length = length_bars * bar_seconds();
    // Pads: close voicing from G3 up; a note already sounding is held on instead of struck again.
    std::map<int, std::size_t> still_held;
    for (int offset : chord) {
        const int pitch = place(offset, style_.tonic, 55);
        const auto held = held_pads_.find(pitch);
        if (held != held_pads_.end()) {
            notes_[held->second].length += length;
            still_held[pitch] = held->second;
        } else {
            notes_.push_back({start, length, static_cast<double>(pitch), 0.85f, Voice::Pad});
            still_held[pitch] = notes_.size() - 1;
        }
    }
    held_pads_ = std::move(still_held);
    if (bass) {
        const int root = place(chord.front(), style_.tonic, 38);
        notes_.push_back({start, length * 0.95, static_cast<double>(root), 0.9f, Voice::Bass});
    }
    if (arpeggio) {
        std::vector<int> tones;
        for (int offset : chord)
            tones.push_back(place(offset, style_.tonic, 67));
        std::sort(tones.begin(), tones.end());
        tones.push_back(tones.front() + 12);
        static const int order[] = {0, 1, 2, 3, 4, 3, 2, 1};
        for (int step = 0; step < 8; step += style_.arpeggio_step) {
            const int tone = tones[static_cast<std::size_t>(order[step]) % tones.size()];
            const float velocity = static_cast<float>(rng_.uniform(0.55, 0.75) + (step == 0 ? 0.15 : 0.0));
            notes_.push_back(
                {start + step * eighth(), eighth(), static_cast<double>(tone), velocity, Voice::Bell});
        }
    }
}

std::vector<Note> Composer::score(double* seconds) {
    enum Kind { Intro, Theme, Bridge, Calm, Outro };
    // The form, in sections of eight bars (four for the intro and outro). A faster piece gets one more
    // theme, so both last close to three minutes.
    const std::vector<Kind> form = style_.bpm > 64
                                       ? std::vector<Kind>{Intro, Theme, Bridge, Theme, Calm, Theme, Outro}
                                       : std::vector<Kind>{Intro, Theme, Bridge, Calm, Theme, Outro};
    const Phrase theme = make_phrase();
    const Phrase bridge = make_phrase();
    int bar = 0;
    bool theme_played = false;
    for (Kind kind : form) {
        if (kind == Outro) {
            // The tonic chord, held, with the melody's last word.
            add_bar(bar, style_.progression.front(), true, false, 4);
            const int last = nearest_in((style_.melody_low + style_.melody_high) / 2, style_.tonic, {0});
            notes_.push_back(
                {bar * bar_seconds(), 2 * bar_seconds(), static_cast<double>(last), 0.7f, Voice::Keys});
            bar += 4;
            continue;
        }
        const int bars = kind == Intro ? 4 : 8;
        for (int j = 0; j < bars; ++j)
            add_bar(bar + j, chord_at(j), kind != Intro || j >= 2,
                    kind == Bridge || kind == Calm || (kind == Theme && theme_played));
        if (kind == Theme || kind == Bridge) {
            for (const PhraseNote& n : kind == Theme ? theme : bridge) {
                const double nudge = rng_.uniform(-0.006, 0.006);
                notes_.push_back({bar * bar_seconds() + n.onset * eighth() + nudge, n.length * eighth(),
                                  static_cast<double>(n.pitch), n.velocity, Voice::Keys});
            }
        }
        if (kind == Theme) theme_played = true;
        bar += bars;
    }
    *seconds = bar * bar_seconds();
    return notes_;
}

} // namespace

const std::vector<PieceStyle>& soundtrack_styles() {
    // Chords as semitones above the tonic, root first.
    static const std::vector<PieceStyle> styles = {
        {.name = "first-light", // D major: I, vi, IV, V6, iii, vi, ii, V7
         .bpm = 70,
         .tonic = 62,
         .scale = {0, 2, 4, 5, 7, 9, 11},
         .progression = {{0, 4, 7, 11},
                         {9, 0, 4, 7},
                         {5, 9, 0, 4},
                         {7, 11, 2, 4},
                         {4, 7, 11, 2},
                         {9, 0, 4, 7},
                         {2, 5, 9, 0},
                         {7, 11, 2, 5}},
         .melody_low = 69,
         .melody_high = 86,
         .arpeggio_step = 1},
        {.name = "slow-river", // A minor: i, VI, III, VII, iv, VI, i, v
         .bpm = 58,
         .tonic = 57,
         .scale = {0, 2, 3, 5, 7, 8, 10},
         .progression = {{0, 3, 7, 10},
                         {8, 0, 3, 7},
                         {3, 7, 10, 2},
                         {10, 2, 5, 7},
                         {5, 8, 0, 3},
                         {8, 0, 3, 7},
                         {0, 3, 7, 2},
                         {7, 10, 2, 5}},
         .melody_low = 64,
         .melody_high = 81,
         .arpeggio_step = 2},
    };
    return styles;
}

std::vector<Note> compose(const PieceStyle& style, double* seconds) {
    return Composer(style).score(seconds);
}

} // namespace gen_sounds
