#pragma once

// The tutorial: thirteen steps from the first utility buildings to a balanced budget. Each frame the
// running step reads the front state, shows its text with the progress figures and highlights what
// the player needs; it advances on its own once its conditions hold, and its quit button ends it. While
// it runs the treasury cannot fall below a floor. It never sends anything to the simulation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/channel.h"
#include "core/front_state/front_state.h"
#include "core/ui/ui_state.h"

namespace quarvane {

// 0 to 12 while the tutorial runs; kNoTutorial when there is none (the value a game starts with).
using TutorialStep = std::uint8_t;
inline constexpr TutorialStep kNoTutorial = 13;
inline constexpr TutorialStep kLastTutorialStep = 12;

// While the tutorial runs a balance at or below 19999 is raised to this.
inline constexpr std::int64_t kTutorialTreasuryFloor = 20000;

// The quit button's message: a signal without payload.
struct TutorialQuit {};

// One progress figure of a step: met once count reaches required.
struct TutorialPair {
    std::int64_t count = 0;
    std::int64_t required = 0;
    bool met() const { return count >= required; }
    friend bool operator==(const TutorialPair&, const TutorialPair&) = default;
};

// A step's one or two figures.
struct TutorialProgress {
    std::array<TutorialPair, 2> pairs{};
    std::size_t size = 0;
    bool met() const { return size == 0 || (pairs[0].met() && (size < 2 || pairs[1].met())); }
};

// What a step's first figure is worked out from, when that figure looks at every entry of a table of
// the front state: the step and the stamps of the tables it reads. Equal inputs give equal figures
// (and, for the zoning and utility steps, equal marked tiles).
struct TutorialInputs {
    TutorialStep step = kNoTutorial;
    std::array<std::uint64_t, 2> versions{};
    friend bool operator==(const TutorialInputs&, const TutorialInputs&) = default;
};

// The inputs of `step`'s first figure, or nothing for a step whose figures read no whole table
// (9 and 11, and kNoTutorial).
std::optional<TutorialInputs> tutorial_inputs(TutorialStep step, const front_state::FrontState& front);

// The tutorial's panel: the text node, the quit node and the quit button's channel.
class TutorialUi {
public:
    // Looks up "tutorial - text" and "tutorial - quit" strictly: a missing one stops the program when
    // the game is created, whether or not the tutorial is used.
    explicit TutorialUi(UiState& ui);

    // Takes every waiting quit signal; whether there was at least one.
    bool take_quit();

    std::size_t text_node() const { return text_; }
    std::size_t quit_node() const { return quit_; }

    // tutorial_progress(step, front), except that a first figure read from whole tables is kept and
    // given again while its inputs (tutorial_inputs) stay the same: a city that does not change costs
    // no scan per frame, however large it is.
    TutorialProgress progress(TutorialStep step, const front_state::FrontState& front);

private:
    TutorialUi(UiState& ui, std::size_t text, std::size_t quit);

    std::size_t text_;
    std::size_t quit_;
    Receiver<TutorialQuit> clicks_;
    std::optional<TutorialInputs> kept_inputs_;
    TutorialPair kept_figure_;
};

// Starts the tutorial: highlight group 0 on; the step to run is 0.
TutorialStep start_tutorial(UiState& ui);

// The figures of `step` (0 to 12) in the city as the front state has it.
TutorialProgress tutorial_progress(TutorialStep step, const front_state::FrontState& front);

// The step's lines joined by line breaks, each "{}" replaced in turn by "[count/required]" of the
// next figure.
std::string tutorial_text(TutorialStep step, const TutorialProgress& progress);

// One frame of the tutorial at `step` (0 to 12): applies the treasury floor, then a quit (the
// panel closes and the answer is kNoTutorial), then advances when the step's figures are all met
// (the next step's panel shows from the following frame; after step 12 the answer is kNoTutorial),
// else shows the step's text. Returns the step to run next frame.
TutorialStep tutorial_step(TutorialStep step, TutorialUi& tutorial, front_state::FrontState& front,
                           UiState& ui);

} // namespace quarvane
