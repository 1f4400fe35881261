#pragma once
// The soundtrack: calm pieces of soft pads, a bass, an electric-piano melody and a bell arpeggio,
// composed by a fixed-seed stream over a fixed chord progression and form.

#include "tools/gen_sounds/dsp.h"

#include <string>
#include <vector>

namespace gen_sounds {

enum class Voice { Pad, Bass, Keys, Bell };

struct Note {
    double start = 0;  // seconds
    double length = 0; // seconds the key is held; the voice's release follows
    double pitch = 60; // MIDI note number
    float velocity = 1;
    Voice voice = Voice::Pad;
};

struct PieceStyle {
    std::string name; // seeds the piece's stream
    double bpm = 60;
    int tonic = 60;         // MIDI note of the key
    std::vector<int> scale; // semitones above the tonic
    std::vector<std::vector<int>>
        progression; // eight bars; each chord's root first, as semitones above the tonic
    int melody_low = 67, melody_high = 84; // the melody's range
    int arpeggio_step = 1;                 // in eighths
};

const std::vector<PieceStyle>& soundtrack_styles();

// The notes of a piece and its length in seconds (the last bar's end).
std::vector<Note> compose(const PieceStyle& style, double* seconds);
// Plays the notes through the voices and the room, with a tail after `seconds`.
Samples perform(const std::vector<Note>& notes, double seconds);

} // namespace gen_sounds
