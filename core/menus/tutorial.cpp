/*
 * Computes each tutorial step's progress figures from the front state, turns them into the step's
 * text, and moves from step to step. tutorial_step is called repeatedly. Each call raises the
 * treasury to its floor, handles a quit click, and otherwise asks TutorialUi::progress for the
 * figures. progress caches the first figure and recomputes it only when tutorial_inputs reports
 * changed versions. Steps without inputs are recomputed on every call. When the figures are met,
 * the step's highlight group is switched off and the next step's is switched on.
 */
#include "core/menus/tutorial.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/menus/screen.h"
#include "core/menus/tutorial_texts.h"
#include "core/ui/highlight_groups.h"

namespace quarvane {

namespace {

using front_state::FrontState;

TutorialPair flag(bool on) {
    // A yes/no condition as a count out of one: {1, 1} when it holds, {0, 1} when it does not.
    return {on ? 1 : 0, 1};
}

// Whether one of the player's buildings has a prototype for which `has` holds.
template <class Has>
bool player_building_with(const FrontState& front, Has&& has) {
    const auto& tiles = front.city().player_placed.by_tile();
    return std::any_of(tiles.begin(), tiles.end(), [&](const auto& entry) {
        // Entries with no building or no prototype are skipped rather than dereferenced.
        return entry.second && entry.second->proto && has(*entry.second->proto);
    });
}

bool provides(const BldgProto& proto, UtilId util) {
    const auto it = proto.util.util_provide.find(util);
    // A provide entry of 0 counts the same as no entry.
    return it != proto.util.util_provide.end() && it->second != 0;
}

std::int64_t zone_tiles_of(const FrontState& front, ZoneType zone, bool unpolluted) {
    const auto& pollution = front.city().pollution;
    std::int64_t count = 0;
    for (const auto& [tile, type] : front.city().zones) {
        if (type != zone) continue;
        if (unpolluted) {
            const auto it = pollution.find(tile);
            // A tile absent from the pollution map counts as unpolluted; only a nonzero entry
            // excludes it.
            if (it != pollution.end() && it->second != 0) continue;
        }
        ++count;
    }
    return count;
}

// A zone tile is served when the nearest tile of a known network within reach lies in a network whose
// usage is below its capacity.
TutorialPair served_zone_tiles(const FrontState& front, UtilId util) {
    const auto& networks = front.util_networks(util);
    // The networks' block index finds the nearest network tile without probing the whole reach of a
    // tile that has none near.
    const auto& blocks = front.util_reach_blocks(util);
    const auto& zones = front.city().zones;
    std::int64_t served = 0;
    for (const auto& entry : zones) {
        const auto* network = blocks.network_near(networks, entry.first);
        // A tile with no network near it, or whose network has usage equal to or above capacity,
        // is not served. The total counts zone tiles of every type, for example 12 served of 20.
        if (network != nullptr && network->usage < network->capacity) ++served;
    }
    return {served, static_cast<std::int64_t>(zones.size())};
}

// Distinct zone types among the prototypes of the grown buildings.
std::int64_t grown_zone_types(const FrontState& front) {
    std::array<bool, 3> seen{};
    std::int64_t distinct = 0;
    for (const auto& entry : front.city().sim_placed.by_tile()) {
        if (!entry.second || !entry.second->proto || !entry.second->proto->zone) continue;
        const auto zone = static_cast<std::size_t>(*entry.second->proto->zone);
        // Zone values of 3 or above fall outside seen and are ignored.
        if (zone >= seen.size() || seen[zone]) continue;
        seen[zone] = true;
        // Counting stops at three distinct types, the figure step 10 requires.
        if (++distinct == 3) break;
    }
    return distinct;
}

TutorialPair budget(const FrontState& front) {
    // Revenues read -1 until the front state is loaded; the pair is (revenues, expenses).
    return {front.loaded() ? front.revenues() : -1, front.expenses()};
}

void close_panel(TutorialUi& tutorial, UiState& ui) {
    ui.set_shown(tutorial.text_node(), false);
    ui.set_shown(tutorial.quit_node(), false);
    // The text is cleared as well as hidden, so a reopened panel starts empty.
    ui.set_text(tutorial.text_node(), std::nullopt);
}

} // namespace

namespace {

Receiver<TutorialQuit> wire_quit(UiState& ui, std::size_t quit) {
    auto [sender, receiver] = make_channel<TutorialQuit>();
    add_screen_listener(ui, quit, sender, TutorialQuit{});
    return std::move(receiver);
}

} // namespace

TutorialUi::TutorialUi(UiState& ui)
    : TutorialUi(ui, ui.index_of("tutorial - text"), ui.index_of("tutorial - quit")) {}

TutorialUi::TutorialUi(UiState& ui, std::size_t text, std::size_t quit)
    : text_(text), quit_(quit), clicks_(wire_quit(ui, quit)) {}

bool TutorialUi::take_quit() {
    bool quit = false;
    // Several waiting quit clicks collapse into one quit.
    drain_messages(clicks_, [&](TutorialQuit) { quit = true; });
    return quit;
}

TutorialStep start_tutorial(UiState& ui) {
    // The first step is 0, so highlight group 0 is switched on with it.
    set_highlight_group(0, ui, true);
    return 0;
}

namespace {

// The first figure of the step.
TutorialPair first_figure(TutorialStep step, const FrontState& front) {
    switch (step) {
    case 0:
        return flag(
            player_building_with(front, [](const BldgProto& b) { return provides(b, UtilId::Power); }));
    case 1:
        return flag(
            player_building_with(front, [](const BldgProto& b) { return provides(b, UtilId::Water); }));
    case 2:
        return flag(
            player_building_with(front, [](const BldgProto& b) { return provides(b, UtilId::Sewer); }));
    case 3:
        // Industrial tiles count whether polluted or not; the residential and commercial steps
        // below count only unpolluted tiles.
        return {zone_tiles_of(front, ZoneType::Industrial, false), 40};
    case 4:
        return {zone_tiles_of(front, ZoneType::Residential, true), 40};
    case 5:
        return {zone_tiles_of(front, ZoneType::Commercial, true), 40};
    case 6:
        return served_zone_tiles(front, UtilId::Power);
    case 7:
        return served_zone_tiles(front, UtilId::Water);
    case 8:
        return served_zone_tiles(front, UtilId::Sewer);
    case 9:
        // Holds only while the clock runs at time scale 3, so it is never cached.
        return flag(front.clock().time_scale() == 3);
    case 10:
        return {grown_zone_types(front), 3};
    case 11:
        return budget(front);
    case 12:
        return flag(
            player_building_with(front, [](const BldgProto& b) { return b.fire_safety.has_value(); }));
    default:
        broken_invariant(fmt::format("tutorial step {} does not exist", step));
    }
}

// The step's figures around its first one.
TutorialProgress progress_with(TutorialStep step, const FrontState& front, TutorialPair first) {
    TutorialProgress p;
    p.pairs[0] = first;
    p.size = 1;
    // Step 12 adds the budget as a second figure after the fire-safety flag. Because only the
    // first figure is cached, the budget is recomputed on every call.
    if (step == 12) {
        p.pairs[1] = budget(front);
        p.size = 2;
    }
    return p;
}

} // namespace

std::optional<TutorialInputs> tutorial_inputs(TutorialStep step, const FrontState& front) {
    // Each step's inputs are the versions its first figure depends on; an unused second slot is 0.
    const auto of = [step](std::uint64_t a, std::uint64_t b = 0) { return TutorialInputs{step, {a, b}}; };
    switch (step) {
    case 0:
    case 1:
    case 2:
    case 12:
        return of(front.city().player_placed.tiles_version());
    case 3:
        return of(front.zones_version());
    case 4:
    case 5:
        return of(front.zones_version(), front.pollution_version());
    case 6:
        return of(front.zones_version(), front.util_networks_version(UtilId::Power));
    case 7:
        return of(front.zones_version(), front.util_networks_version(UtilId::Water));
    case 8:
        return of(front.zones_version(), front.util_networks_version(UtilId::Sewer));
    case 10:
        return of(front.city().sim_placed.tiles_version());
    default:
        // Steps 9 and 11 read the clock and the budget, which have no version here, so they get no
        // inputs and are always recomputed.
        return std::nullopt;
    }
}

TutorialProgress tutorial_progress(TutorialStep step, const FrontState& front) {
    return progress_with(step, front, first_figure(step, front));
}

TutorialProgress TutorialUi::progress(TutorialStep step, const FrontState& front) {
    const std::optional<TutorialInputs> inputs = tutorial_inputs(step, front);
    if (!inputs) return tutorial_progress(step, front);
    // The cache is refreshed when the step or any version differs from the kept one, so a change
    // of step alone also refreshes it.
    if (kept_inputs_ != inputs) {
        kept_figure_ = first_figure(step, front);
        kept_inputs_ = inputs;
    }
    return progress_with(step, front, kept_figure_);
}

std::string tutorial_text(TutorialStep step, const TutorialProgress& progress) {
    std::string text;
    std::size_t next = 0;
    bool first = true;
    for (std::string_view line : tutorial_lines(step)) {
        if (!first) text += '\n';
        first = false;
        // Placeholders take the progress pairs in order across all lines. For step 12 with pairs
        // (1,1) and (250,300), the first "{}" becomes "[1/1]" and the second "[250/300]".
        // Placeholders beyond progress.size stay as a literal "{}".
        for (std::size_t at = line.find("{}"); at != std::string_view::npos; at = line.find("{}")) {
            text += line.substr(0, at);
            if (next < progress.size) {
                const TutorialPair& pair = progress.pairs[next++];
                text += fmt::format("[{}/{}]", pair.count, pair.required);
            } else {
                text += "{}";
            }
            // Dropping the text up to and including the placeholder makes the next find start
            // after it.
            line.remove_prefix(at + 2);
        }
        text += line;
    }
    return text;
}

TutorialStep tutorial_step(TutorialStep step, TutorialUi& tutorial, FrontState& front, UiState& ui) {
    if (step > kLastTutorialStep) broken_invariant(fmt::format("tutorial step {} does not exist", step));
    // Every call lifts a balance below kTutorialTreasuryFloor up to it.
    if (front.treasury_balance() < kTutorialTreasuryFloor) front.set_treasury_balance(kTutorialTreasuryFloor);

    // Quit is checked before progress, so a quit click ends the tutorial even on a step that was
    // just met.
    if (tutorial.take_quit()) {
        set_highlight_group(step, ui, false);
        close_panel(tutorial, ui);
        return kNoTutorial;
    }

    const TutorialProgress progress = tutorial.progress(step, front);
    if (progress.met()) {
        set_highlight_group(step, ui, false);
        close_panel(tutorial, ui);
        // Meeting the last step ends the tutorial without switching on another highlight group.
        if (step == kLastTutorialStep) return kNoTutorial;
        set_highlight_group(static_cast<std::uint8_t>(step + 1), ui, true);
        return static_cast<TutorialStep>(step + 1);
    }

    // While the step is unmet, the panel is shown and its text rewritten on every call.
    ui.set_shown(tutorial.text_node(), true);
    ui.set_shown(tutorial.quit_node(), true);
    ui.set_text(tutorial.text_node(), tutorial_text(step, progress));
    return step;
}

} // namespace quarvane
