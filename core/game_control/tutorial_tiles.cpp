/*
 * Splits the city's zone tiles into the tutorial's green and red sets for steps 3 to 8, and reuses
 * the sets while their inputs stay the same. tutorial_tile_sets compares the step's
 * tutorial_inputs with filled_from and returns early on a match. Otherwise it records the new
 * inputs, empties both sets and picks a filler by step: a plain industrial filter, polluted_split
 * or served_split. The helpers only insert, so they rely on the caller having cleared the sets.
 */
#include "core/game_control/tutorial_tiles.h"

#include <optional>

namespace quarvane::game_control {

namespace {

using front_state::FrontState;

// A zone tile with no pollution entry counts as clean, the same as an entry of 0. Tiles of other
// zone types land in neither set.
void polluted_split(const FrontState& front, ZoneType zone, TutorialTiles& tiles) {
    const auto& pollution = front.city().pollution;
    for (const auto& [tile, type] : front.city().zones) {
        if (type != zone) continue;
        const auto it = pollution.find(tile);
        if (it == pollution.end() || it->second == 0)
            tiles.good.insert(tile);
        else
            tiles.bad.insert(tile);
    }
}

// Every zoned tile, whatever its type, goes into one set. It is green only when a network is found
// near it and its usage is strictly below capacity, so 10 of 10, or any capacity 0, marks red.
void served_split(const FrontState& front, UtilId util, TutorialTiles& tiles) {
    const auto& networks = front.util_networks(util);
    // The networks' block index finds the nearest network tile without probing the whole reach of a
    // tile that has none near.
    const auto& blocks = front.util_reach_blocks(util);
    for (const auto& entry : front.city().zones) {
        const front_state::VisualUtilNetwork* network = blocks.network_near(networks, entry.first);
        if (network != nullptr && network->usage < network->capacity)
            tiles.good.insert(entry.first);
        else
            tiles.bad.insert(entry.first);
    }
}

} // namespace

void tutorial_tile_sets(TutorialStep step, const FrontState& front, TutorialTiles& tiles) {
    // For steps outside 3 to 8, inputs stays empty. filled_from then becomes nullopt and the sets
    // are emptied on each call. An empty optional from tutorial_inputs never matches the check
    // below, so it forces a refill.
    const bool marks_tiles = step >= 3 && step <= 8;
    std::optional<TutorialInputs> inputs;
    if (marks_tiles) {
        inputs = tutorial_inputs(step, front);
        if (inputs && tiles.filled_from == inputs) return;
    }
    // Recorded before the refill, so the next frame with equal inputs returns at the check above.
    tiles.filled_from = inputs;
    // Clearing visits every bucket: an empty set is left alone.
    if (!tiles.good.empty()) tiles.good.clear();
    if (!tiles.bad.empty()) tiles.bad.clear();
    switch (step) {
    case 3:
        for (const auto& [tile, type] : front.city().zones)
            if (type == ZoneType::Industrial) tiles.good.insert(tile);
        break;
    case 4:
        polluted_split(front, ZoneType::Residential, tiles);
        break;
    case 5:
        polluted_split(front, ZoneType::Commercial, tiles);
        break;
    case 6:
        served_split(front, UtilId::Power, tiles);
        break;
    case 7:
        served_split(front, UtilId::Water, tiles);
        break;
    case 8:
        served_split(front, UtilId::Sewer, tiles);
        break;
    default:
        break;
    }
}

} // namespace quarvane::game_control
