// fuzz-deps: quarvane_menus
// Reads arbitrary text as a settings file. Properties: no crash, hang or unbounded allocation; what
// reads writes in the file's form, and that text reads back to the same record; volumes that read are
// always within 0.0..1.0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/menus/settings.h"

namespace {

const char* const kSeeds[] = {
    "(\n    fullscreen: true,\n    ui_scaling_step: 0,\n    edge_scroll_enabled: false,\n"
    "    mouse_move_is_absolute: true,\n    master_volume: 0.8,\n    music_volume: 1.0,\n"
    "    sfx_volume: 1.0,\n    mute_in_background: true,\n    scroll_invert: false,\n"
    "    use_dev_infra: false,\n)",
    "Settings(master_volume: NaN, music_volume: 1e400, extra: [Some((a: 1))], ui_scaling_step: -7)",
    "#![enable(implicit_some)] /* c */ (sfx_volume: -0.0, scroll_invert: true,) // end",
};

bool is_volume(double v) {
    return v >= 0.0 && v <= 1.0;
}

} // namespace

extern "C" std::size_t quarvane_fuzz_seeds(const char* const** seeds) {
    *seeds = kSeeds;
    return std::size(kSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = quarvane::parse_settings(text);
    if (!settings) {
        if (settings.error().line == 0 || settings.error().column == 0) std::abort();
        return 0;
    }
    if (!is_volume(settings->master_volume) || !is_volume(settings->music_volume) ||
        !is_volume(settings->sfx_volume))
        std::abort();
    const auto back = quarvane::parse_settings(quarvane::format_settings(*settings));
    if (!back || !(*back == *settings)) std::abort();
    return 0;
}
