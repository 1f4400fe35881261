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
    return {on ? 1 : 0, 1};
}

// Whether one of the player's buildings has a prototype for which `has` holds.
template <class Has>
bool player_building_with(const FrontState& front, Has&& has) {
    const auto& tiles = front.city().player_placed.by_tile();
    return std::any_of(tiles.begin(), tiles.end(), [&](const auto& entry) {
        return entry.second && entry.second->proto && has(*entry.second->proto);
    });
}

bool provides(const BldgProto& proto, UtilId util) {
    const auto it = proto.util.util_provide.find(util);
    return it != proto.util.util_provide.end() && it->second != 0;
}

std::int64_t zone_tiles_of(const FrontState& front, ZoneType zone, bool unpolluted) {
    const auto& pollution = front.city().pollution;
    std::int64_t count = 0;
    for (const auto& [tile, type] : front.city().zones) {
        if (type != zone) continue;
        if (unpolluted) {
            const auto it = pollution.find(tile);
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
        if (zone >= seen.size() || seen[zone]) continue;
        seen[zone] = true;
        if (++distinct == 3) break;
    }
    return distinct;
}

TutorialPair budget(const FrontState& front) {
    return {front.loaded() ? front.revenues() : -1, front.expenses()};
}

void close_panel(TutorialUi& tutorial, UiState& ui) {
    ui.set_shown(tutorial.text_node(), false);
    ui.set_shown(tutorial.quit_node(), false);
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
    drain_messages(clicks_, [&](TutorialQuit) { quit = true; });
    return quit;
}

TutorialStep start_tutorial(UiState& ui) {
    set_highlight_group(0, ui, true);
    return 0;
}

TutorialProgress tutorial_progress(TutorialStep step, const FrontState& front) {
    TutorialProgress p;
    p.size = 1;
    switch (step) {
    case 0:
        p.pairs[0] =
            flag(player_building_with(front, [](const BldgProto& b) { return provides(b, UtilId::Power); }));
        break;
    case 1:
        p.pairs[0] =
            flag(player_building_with(front, [](const BldgProto& b) { return provides(b, UtilId::Water); }));
        break;
    case 2:
        p.pairs[0] =
            flag(player_building_with(front, [](const BldgProto& b) { return provides(b, UtilId::Sewer); }));
        break;
    case 3:
        p.pairs[0] = {zone_tiles_of(front, ZoneType::Industrial, false), 40};
        break;
    case 4:
        p.pairs[0] = {zone_tiles_of(front, ZoneType::Residential, true), 40};
        break;
    case 5:
        p.pairs[0] = {zone_tiles_of(front, ZoneType::Commercial, true), 40};
        break;
    case 6:
        p.pairs[0] = served_zone_tiles(front, UtilId::Power);
        break;
    case 7:
        p.pairs[0] = served_zone_tiles(front, UtilId::Water);
        break;
    case 8:
        p.pairs[0] = served_zone_tiles(front, UtilId::Sewer);
        break;
    case 9:
        p.pairs[0] = flag(front.clock().time_scale() == 3);
        break;
    case 10:
        p.pairs[0] = {grown_zone_types(front), 3};
        break;
    case 11:
        p.pairs[0] = budget(front);
        break;
    case 12:
        p.pairs[0] =
            flag(player_building_with(front, [](const BldgProto& b) { return b.fire_safety.has_value(); }));
        p.pairs[1] = budget(front);
        p.size = 2;
        break;
    default:
        broken_invariant(fmt::format("tutorial step {} does not exist", step));
    }
    return p;
}

std::string tutorial_text(TutorialStep step, const TutorialProgress& progress) {
    std::string text;
    std::size_t next = 0;
    bool first = true;
    for (std::string_view line : tutorial_lines(step)) {
        if (!first) text += '\n';
        first = false;
        for (std::size_t at = line.find("{}"); at != std::string_view::npos; at = line.find("{}")) {
            text += line.substr(0, at);
            if (next < progress.size) {
                const TutorialPair& pair = progress.pairs[next++];
                text += fmt::format("[{}/{}]", pair.count, pair.required);
            } else {
                text += "{}";
            }
            line.remove_prefix(at + 2);
        }
        text += line;
    }
    return text;
}

TutorialStep tutorial_step(TutorialStep step, TutorialUi& tutorial, FrontState& front, UiState& ui) {
    if (step > kLastTutorialStep) broken_invariant(fmt::format("tutorial step {} does not exist", step));
    if (front.treasury_balance() < kTutorialTreasuryFloor) front.set_treasury_balance(kTutorialTreasuryFloor);

    if (tutorial.take_quit()) {
        set_highlight_group(step, ui, false);
        close_panel(tutorial, ui);
        return kNoTutorial;
    }

    const TutorialProgress progress = tutorial_progress(step, front);
    if (progress.met()) {
        set_highlight_group(step, ui, false);
        close_panel(tutorial, ui);
        if (step == kLastTutorialStep) return kNoTutorial;
        set_highlight_group(static_cast<std::uint8_t>(step + 1), ui, true);
        return static_cast<TutorialStep>(step + 1);
    }

    ui.set_shown(tutorial.text_node(), true);
    ui.set_shown(tutorial.quit_node(), true);
    ui.set_text(tutorial.text_node(), tutorial_text(step, progress));
    return step;
}

} // namespace quarvane
