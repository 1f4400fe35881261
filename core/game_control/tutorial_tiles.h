#pragma once

// The tiles the tutorial points at on the map: for the zoning and utility steps, the zone tiles that
// already count towards the step (drawn green) and those that do not yet (drawn red). The rules are
// the tutorial's own, so the marks always agree with the count its panel shows.

#include <optional>

#include "core/front_state/front_state.h"
#include "core/menus/tutorial.h"

namespace quarvane::game_control {

struct TutorialTiles {
    front_state::TileSet good; // green
    front_state::TileSet bad;  // red

    bool empty() const { return good.empty() && bad.empty(); }

    // What the sets were last filled from, kept by tutorial_tile_sets: while it stays the same the
    // sets are left as they are. Nothing else changes the sets.
    std::optional<TutorialInputs> filled_from;
};

// Fills `tiles` for `step` from the front state, looking at every zoned tile once, unless they were
// last filled for the same step from the same tables (tutorial_inputs): then they are kept, and an
// unchanged city costs nothing per frame. Both sets stay empty for the steps that point at no tile
// (and for kNoTutorial). The sets keep their storage, so refilling them with the same marks allocates
// nothing.
//   3: industrial tiles | -
//   4: residential tiles without pollution | residential tiles with pollution
//   5: the same for commercial tiles
//   6, 7, 8: zone tiles served by power, water, sewer (the nearest network within reach has usage
//            below its capacity) | the other zone tiles
void tutorial_tile_sets(TutorialStep step, const front_state::FrontState& front, TutorialTiles& tiles);

} // namespace quarvane::game_control
